// Graphviz's library behind one call: the engine the graph names, and what Graphviz says.
#include "trackr-paths/render/graphviz_svg.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "paths/made_report.h"

namespace paths {
namespace {

using testing::Between;

TEST(DotToSvg, NamesWhatGraphvizSaidAndPrintsNothing) {
  ::testing::internal::CaptureStderr();
  try {
    DotToSvg("digraph { a -> ");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("graphviz: cannot read the graph: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("syntax error"), std::string::npos) << e.what();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Graphviz is still good for the next graph.
  EXPECT_NE(DotToSvg("digraph { a -> b }").find("<svg"), std::string::npos);
}

// dot puts a link's head a rank below its tail; osage packs the two side by side.
TEST(DotToSvg, LaysOutWithTheEngineTheGraphNames) {
  const auto heights = [](const std::string& svg) {
    const std::string a = Between(Between(svg, "<title>a</title>", "/>"), "cy=\"", "\"");
    const std::string b = Between(Between(svg, "<title>b</title>", "/>"), "cy=\"", "\"");
    return std::make_pair(a, b);
  };
  const auto [dot_a, dot_b] = heights(DotToSvg("digraph { a -> b }"));
  EXPECT_NE(dot_a, dot_b);
  const auto [osage_a, osage_b] = heights(DotToSvg("digraph { layout=osage; a -> b }"));
  EXPECT_EQ(osage_a, osage_b);
  EXPECT_NE(osage_a, "(none)");
}

// An edge's external label is drawn where it clears the boards, and not at all where nothing
// on the drawing has room for it; Graphviz alone would draw it across them.
TEST(DotToSvg, DrawsAnEdgesLabelOnlyClearOfTheBoards) {
  const std::string roomy =
      DotToSvg("digraph { layout=osage; pack=40; a -> b [xlabel=\"2h\"]; c; d; e; f }");
  EXPECT_NE(roomy.find(">2h</text>"), std::string::npos) << roomy;
  const std::string wide(300, 'w');
  const std::string cramped =
      DotToSvg("digraph { layout=osage; a -> b [xlabel=\"" + wide + "\"] }");
  EXPECT_EQ(cramped.find(wide), std::string::npos) << cramped;
  EXPECT_NE(cramped.find("<title>a&#45;&gt;b</title>"), std::string::npos) << cramped;
}

}  // namespace
}  // namespace paths
