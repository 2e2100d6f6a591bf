#include "text/listing_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_files.h"

namespace trackr {
namespace {

using Names = std::vector<std::string>;

// Kept, a directory is listed once, and the listing follows what is made, renamed and removed
// through the cache, and what a stat finds of a name, whoever put it there or took it away.
TEST(ListingCache, ListsADirectoryOnceAndKeepsTheListingTrue) {
  FakeFileSystem files;
  files.AddFile("ECHO.IN", "x");
  files.AddFile("parms.qx", "y");
  files.AddDirectory("MAIL");
  files.AddFile("MAIL/SYSOP.IN", "z");
  ListingCache cache(files);

  cache.List("");
  cache.List("");
  EXPECT_EQ(files.listings(), 2);  // not kept yet

  cache.KeepListings(true);
  EXPECT_EQ(cache.List(""), (Names{"ECHO.IN", "MAIL", "parms.qx"}));
  EXPECT_EQ(cache.List("MAIL"), Names{"SYSOP.IN"});
  EXPECT_EQ(files.listings(), 4);

  cache.Open("ECHO.OUT", OpenMode::kReadWriteCreate);
  cache.Open("ECHO.IN", OpenMode::kReadWriteCreate);  // there already: no second entry
  EXPECT_TRUE(cache.RenameNoReplace("ECHO.IN", "ECHO.IN.KEPT-1"));
  EXPECT_TRUE(cache.LinkNoReplace("MAIL/SYSOP.IN", "MAIL/SYSOP.OLD"));
  cache.MakeDirectory("PING");
  cache.RenameOver("parms.qx", "PARMS.QX");
  EXPECT_EQ(cache.List(""), (Names{"ECHO.IN.KEPT-1", "ECHO.OUT", "MAIL", "PARMS.QX", "PING"}));
  EXPECT_EQ(cache.List("MAIL"), (Names{"SYSOP.IN", "SYSOP.OLD"}));
  cache.Remove("MAIL/SYSOP.IN");
  EXPECT_EQ(cache.List("MAIL"), Names{"SYSOP.OLD"});

  // Behind its back: seen once a stat finds it so.
  files.AddFile("trackr.log", "");
  files.RemoveFile("ECHO.OUT");
  EXPECT_TRUE(cache.Stat("trackr.log"));
  EXPECT_FALSE(cache.Stat("ECHO.OUT"));
  EXPECT_EQ(cache.List(""), (Names{"ECHO.IN.KEPT-1", "MAIL", "PARMS.QX", "PING", "trackr.log"}));
  EXPECT_EQ(files.listings(), 4);

  cache.KeepListings(false);
  files.AddFile("ERROR.LOG", "");
  auto listed = cache.List("");
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed,
            (Names{"ECHO.IN.KEPT-1", "ERROR.LOG", "MAIL", "PARMS.QX", "PING", "trackr.log"}));
  EXPECT_EQ(files.listings(), 5);
}

}  // namespace
}  // namespace trackr
