#include "trackr-paths/render/graphviz_svg.h"

#include <gvc.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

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

// Points between a label Graphviz draws and what it must clear.
constexpr double kClearance = 2;

// A box on the drawing, in points.
struct Box {
  double left, bottom, right, top;
  bool Meets(const Box& other) const {
    return left < other.right && other.left < right && bottom < other.top && other.bottom < top;
  }
  bool Within(const Box& outer) const {
    return left >= outer.left && right <= outer.right && bottom >= outer.bottom && top <= outer.top;
  }
};

Box Around(pointf centre, pointf size, double margin) {
  return {centre.x - size.x / 2 - margin, centre.y - size.y / 2 - margin,
          centre.x + size.x / 2 + margin, centre.y + size.y / 2 + margin};
}

// The clusters' labels, which a label must keep clear of too, cluster by cluster down.
void AddClusterLabels(Agraph_t* graph, std::vector<Box>& taken) {
  for (int i = 1; i <= GD_n_cluster(graph); ++i) {
    Agraph_t* cluster = GD_clust(graph)[i];
    if (const textlabel_t* label = GD_label(cluster); label != nullptr && label->set) {
      taken.push_back(Around(label->pos, label->dimen, 0));
    }
    AddClusterLabels(cluster, taken);
  }
}

// Points along each cubic piece of a route, nine to a piece, in the route's order.
std::vector<pointf> PointsAlong(const splines& route) {
  std::vector<pointf> along;
  for (int b = 0; b < route.size; ++b) {
    const bezier& curve = route.list[b];
    for (int at = 0; at + 3 < curve.size; at += 3) {
      const pointf* p = curve.list + at;
      for (int step = 1; step < 10; ++step) {
        const double t = step / 10.0, u = 1 - t;
        const double a = u * u * u, b3 = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        along.push_back({a * p[0].x + b3 * p[1].x + c * p[2].x + d * p[3].x,
                         a * p[0].y + b3 * p[1].y + c * p[2].y + d * p[3].y});
      }
    }
  }
  return along;
}

// `label` at the first place along `along`, from its middle out, beside the line and then a
// little further, as far as past a board's half height, where it lies within `drawing` and
// clears every box `taken`; false where there is none.
bool PlaceLabel(textlabel_t& label, const std::vector<pointf>& along, const Box& drawing,
                std::vector<Box>& taken) {
  const double dx = label.dimen.x / 2 + kClearance, dy = label.dimen.y / 2 + kClearance;
  const std::size_t middle = along.size() / 2;
  for (std::size_t k = 0; k < along.size(); ++k) {
    // The middle, one before it, one after it, two before...
    const std::size_t i = k % 2 == 0 ? middle + k / 2 : middle - (k + 1) / 2;
    if (i >= along.size()) continue;
    for (int far = 1; far <= 3; ++far) {
      for (const pointf beside : {pointf{0, dy}, pointf{0, -dy}, pointf{dx, 0}, pointf{-dx, 0}}) {
        const pointf centre = {along[i].x + far * beside.x, along[i].y + far * beside.y};
        const Box box = Around(centre, label.dimen, 0);
        if (!box.Within(drawing) ||
            std::any_of(taken.begin(), taken.end(), [&](const Box& b) { return b.Meets(box); })) {
          continue;
        }
        label.pos = centre;
        taken.push_back(box);
        return true;
      }
    }
  }
  return false;
}

// Graphviz 2.43 puts an edge's external label where it finds room around the edge's middle and,
// where it finds none, on the boards all the same. Each is put instead along its own edge clear
// of every board, every cluster's label and the labels placed before it (PlaceLabel); one with no
// such place is not drawn, and its edge's tooltip says it all the same.
void PlaceEdgeLabels(Agraph_t* graph) {
  std::vector<Box> taken;
  for (Agnode_t* node = agfstnode(graph); node != nullptr; node = agnxtnode(graph, node)) {
    const pointf size = {ND_width(node) * POINTS_PER_INCH, ND_height(node) * POINTS_PER_INCH};
    taken.push_back(Around(ND_coord(node), size, kClearance));
  }
  AddClusterLabels(graph, taken);
  const boxf& bb = GD_bb(graph);
  const Box drawing = {bb.LL.x, bb.LL.y, bb.UR.x, bb.UR.y};
  for (Agnode_t* node = agfstnode(graph); node != nullptr; node = agnxtnode(graph, node)) {
    for (Agedge_t* edge = agfstout(graph, node); edge != nullptr; edge = agnxtout(graph, edge)) {
      textlabel_t* label = ED_xlabel(edge);
      if (label == nullptr || ED_spl(edge) == nullptr) continue;
      label->set = PlaceLabel(*label, PointsAlong(*ED_spl(edge)), drawing, taken);
    }
  }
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
  PlaceEdgeLabels(graph.get());
  char* data = nullptr;
  unsigned int length = 0;
  int status = gvRenderData(context, graph.get(), "svg", &data, &length);
  std::unique_ptr<char, RenderDataFree> drawn(data);
  if (status != 0 || drawn == nullptr) Fail("cannot draw the graph as SVG");
  return std::string(drawn.get(), length);
}

}  // namespace paths
