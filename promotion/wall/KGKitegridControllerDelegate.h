#pragma once

// What the banner wall asks the application (the wall manager answers). Every question has a
// default meaning "no answer": an empty optional or a null view, the given label or button
// unchanged, false for "handled". Main thread.

#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/kit/ViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace kit {
class Button;
class Label;
class View;
} // namespace kit

class KGKitegridViewController;

/// The questions of the wall's units and page controllers.
class IKGKitegridPageUnitDelegate {
public:
    virtual ~IKGKitegridPageUnitDelegate() = default;

    virtual std::optional<gfx::Color> kgBackgroundColorForPage(const std::string& page) {
        static_cast<void>(page);
        return std::nullopt;
    }
    /// Given the page expert's default picture (null); nothing: no answer.
    virtual std::optional<gfx::Image> kgBackgroundImageForPage(const std::string& page,
                                                               const gfx::Image& defaultImage) {
        static_cast<void>(page);
        static_cast<void>(defaultImage);
        return std::nullopt;
    }
    /// A header of the delegate's own instead of the default one (an answer holding null
    /// removes the header); nothing: the default header.
    virtual std::optional<std::shared_ptr<kit::View>>
    kgCustomHeaderForPage(const std::string& page, KGKitegridViewController& controller) {
        static_cast<void>(page);
        static_cast<void>(controller);
        return std::nullopt;
    }
    virtual std::optional<gfx::Color>
    kgDefaultHeaderBackgroundColorForPage(const std::string& page) {
        static_cast<void>(page);
        return std::nullopt;
    }
    virtual std::optional<gfx::Image>
    kgDefaultHeaderBackgroundImageForPage(const std::string& page) {
        static_cast<void>(page);
        return std::nullopt;
    }
    virtual std::shared_ptr<kit::Label>
    kgDefaultHeaderTitleLabelForPage(const std::string& page, std::shared_ptr<kit::Label> current) {
        static_cast<void>(page);
        return current;
    }
    virtual std::shared_ptr<kit::View>
    kgDefaultHeaderTitlePictureViewForPage(const std::string& page) {
        static_cast<void>(page);
        return nullptr;
    }
    virtual std::shared_ptr<kit::Button>
    kgDefaultHeaderBackButtonWithCurrent(std::shared_ptr<kit::Button> current) {
        return current;
    }
    virtual std::shared_ptr<kit::Button>
    kgDefaultHeaderPagesButtonForPage(const std::string& page,
                                      std::shared_ptr<kit::Button> current) {
        static_cast<void>(page);
        return current;
    }
    /// Used when greater than 0.
    virtual std::optional<double> kgHeaderResultHeight() { return std::nullopt; }
    /// True when the delegate closed the wall itself (the wall's own close is then skipped).
    virtual bool
    kgOnDefaultHeaderBackButtonPressForController(KGKitegridViewController& controller) {
        static_cast<void>(controller);
        return false;
    }
    virtual std::shared_ptr<kit::ViewController>
    kgViewControllerForPresentationsOfKitegridController(KGKitegridViewController& controller) {
        static_cast<void>(controller);
        return nullptr;
    }
};

/// The wall controller's own questions and notices.
class IKGKitegridControllerDelegate : public IKGKitegridPageUnitDelegate {
public:
    virtual std::optional<kit::InterfaceOrientationMask> kgSupportedUIOrientations() {
        return std::nullopt;
    }
    virtual std::optional<gfx::Color> kgCommonBackgroundColor() { return std::nullopt; }
    virtual std::optional<gfx::Image> kgCommonBackgroundImage() { return std::nullopt; }
    virtual std::optional<bool> kgStatusBarHidden() { return std::nullopt; }
    virtual std::optional<kit::StatusBarStyle> kgStatusBarStyle() { return std::nullopt; }
    virtual std::shared_ptr<kit::View> kgUnderlyingViewForOverlappingStatusBar() { return nullptr; }
    virtual void kgControllerWillShow(KGKitegridViewController& controller) {
        static_cast<void>(controller);
    }
    virtual void kgControllerDidShow(KGKitegridViewController& controller) {
        static_cast<void>(controller);
    }
    virtual void kgControllerWillHide(KGKitegridViewController& controller) {
        static_cast<void>(controller);
    }
    virtual void kgControllerDidHide(KGKitegridViewController& controller) {
        static_cast<void>(controller);
    }
};
