// Test programs live elsewhere than the application: their HtmlViews start the page helper the
// build made (its path is given by the build).

#include "platform/kit/HtmlView.h"

namespace {

const bool kHtmlHelperNamed = [] {
    kit::HtmlView::setHelperProgram(TSN_HTML_HELPER);
    return true;
}();

} // namespace
