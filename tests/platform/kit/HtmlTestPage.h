#pragma once

// A document built by the page helper's container in the test's own process, as the helper
// builds it: the tests that look at what the container makes of a page (its layout, its link
// table, its pixels) without a helper process.

#include "platform/kit/html/HtmlPageContainer.h"

#include <string>
#include <utility>

namespace htmlviewtest {

struct TestPage {
    std::string html;
    std::string documentURL = "https://x.example/";
    double width = 375;
    double viewportHeight = 667;
    double scale = 1;
    kit::HtmlResourceResolver resolver = {};
};

/// Builds `page` in `document`; the result.
inline kit::HtmlLoadResult buildTestPage(kit::HtmlPageContainer& document, TestPage page) {
    kit::HtmlPageContainer::Request request;
    request.html = std::move(page.html);
    request.documentURL = std::move(page.documentURL);
    request.width = page.width;
    request.viewportHeight = page.viewportHeight;
    request.scale = page.scale;
    request.resolver = std::move(page.resolver);
    return document.build(std::move(request), nullptr);
}

} // namespace htmlviewtest
