// Graphviz's C library behind one call, every handle it gives owned for the call's length.
#pragma once

#include <string>

namespace paths {

// The SVG document Graphviz draws of `dot`, a graph in the DOT language, laid out by the engine
// its "layout" attribute names ("dot" where it names none). Throws
// std::runtime_error carrying Graphviz's own messages when the graph cannot be read, laid out or
// drawn (as where its plugins are not installed); prints nothing.
std::string DotToSvg(const std::string& dot);

}  // namespace paths
