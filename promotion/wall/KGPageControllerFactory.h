#pragma once

// How the wall makes the controller of a page: a table from the page's kind (KGPageExpert) to a
// maker. The banners page and the web page have their makers in the table from the start (the
// web page's links of a custom scheme go to the wall's block for that scheme, with the page's
// wall); tests may set others. A page name outside the catalogue makes no controller; a kind
// without a maker gets the empty page. Main thread.

#include "promotion/wall/KGPageExpert.h"

#include <functional>
#include <memory>
#include <string>

class KGPageViewController;

using KGPageControllerMaker =
    std::function<std::shared_ptr<KGPageViewController>(const std::string& page)>;

/// Sets (or, with an empty maker, removes) the maker of a kind.
void kgRegisterPageControllerMaker(KGPageKind kind, KGPageControllerMaker maker);
/// The controller for `page` by its kind; nullptr for a page outside the catalogue; the empty
/// page when the kind has no maker or the maker made nothing.
std::shared_ptr<KGPageViewController> kgCreateControllerForPage(const std::string& page);
