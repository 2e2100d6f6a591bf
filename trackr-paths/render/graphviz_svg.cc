#include "trackr-paths/render/graphviz_svg.h"

#include <gvc.h>

#include <memory>
#include <stdexcept>

namespace paths {
namespace {

// Graphviz reports through one process-wide hook; what it says during a call is kept here, so a
// failure can name it and nothing reaches standard error.
std::string& Messages() {
  static std::string messages;
  return messages;
}

int Collect(char* message) {
  Messages() += message;
  return 0;
}

// Puts back whatever hook was there before, however the call ends.
class CollectedMessages {
 public:
  CollectedMessages() : previous_(agseterrf(Collect)) {
    Messages().clear();
    agreseterrors();
  }
  ~CollectedMessages() { agseterrf(previous_); }
  CollectedMessages(const CollectedMessages&) = delete;
  CollectedMessages& operator=(const CollectedMessages&) = delete;

 private:
  agusererrf previous_;
};

struct ContextFree {
  void operator()(GVC_t* context) const { gvFreeContext(context); }
};
struct GraphClose {
  void operator()(Agraph_t* graph) const { agclose(graph); }
};
struct RenderDataFree {
  void operator()(char* data) const { gvFreeRenderData(data); }
};

// A layout lives in the graph's records until it is freed, and must be freed before the graph.
class Layout {
 public:
  Layout(GVC_t* context, Agraph_t* graph) : context_(context), graph_(graph) {}
  ~Layout() { gvFreeLayout(context_, graph_); }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

 private:
  GVC_t* context_;
  Agraph_t* graph_;
};

// One context for the process, freed at exit: Graphviz 2.43's Pango plugin keeps a pointer to
// the last font name it measured, a string the context owns, so a second context would have it
// read freed memory.
GVC_t* Context() {
  static std::unique_ptr<GVC_t, ContextFree> context(gvContext());
  return context.get();
}

[[noreturn]] void Fail(const std::string& what) {
  std::string said = Messages();
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  for (char& c : said) {
    if (c == '\n') c = ' ';
  }
  throw std::runtime_error("graphviz: " + what + (said.empty() ? "" : ": " + said));
}

}  // namespace

std::string DotToSvg(const std::string& dot) {
  CollectedMessages messages;
  GVC_t* context = Context();
  if (context == nullptr) Fail("no context");
  std::unique_ptr<Agraph_t, GraphClose> graph(agmemread(dot.c_str()));
  if (!graph) Fail("cannot read the graph");
  // The graph names its engine as the dot program reads it; "dot" where it names none.
  const char* engine = agget(graph.get(), const_cast<char*>("layout"));
  if (engine == nullptr || *engine == '\0') engine = "dot";
  Layout layout(context, graph.get());
  if (gvLayout(context, graph.get(), engine) != 0) Fail("cannot lay the graph out");
  char* data = nullptr;
  unsigned int length = 0;
  int status = gvRenderData(context, graph.get(), "svg", &data, &length);
  std::unique_ptr<char, RenderDataFree> drawn(data);
  if (status != 0 || drawn == nullptr) Fail("cannot draw the graph as SVG");
  return std::string(drawn.get(), length);
}

}  // namespace paths
