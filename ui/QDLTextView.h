#pragma once

// A free-text caption: a text view that is typed into like any other and, when it is not
// editable, is moved with one finger, scaled by pinching (the font size changes, never a
// transform) and turned with two fingers (snapping to straight angles), always kept inside a
// limit area. Its font shrinks so that the text stays within the allowed height; typing that
// would need a font below 15 points is refused; the text block is centred in the view whatever
// the alignment; a coloured box can be painted behind each line.
//
// Free mode: not editable, not the first responder and placed by its frame (not by
// constraints). The view never reports itself first responder while not editable, and refuses
// to become it in free mode. Setting editable also sets scrolling to the same value.
//
// Reports go to an optional delegate. Only this view's own end of editing reaches
// didCloseTextView. A touch or pan that misses the text can be handed to a neighbour the
// delegate names (a touch to the view the neighbour's hit test finds at that point); a
// handed-over touch or pan is never handed on again.

#include "platform/base/NotificationCenter.h"
#include "platform/gfx/AffineTransform.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/PinchGestureRecognizer.h"
#include "platform/kit/RotationGestureRecognizer.h"
#include "platform/kit/TextView.h"

#include <memory>
#include <optional>
#include <string>

class QDLTextView;

/// Every message is optional (the defaults do nothing and answer nothing).
class QDLTextViewDelegate {
public:
    virtual ~QDLTextViewDelegate() = default;
    virtual void didCloseTextView(QDLTextView&) {}
    virtual void textViewDidEditText(QDLTextView&) {}
    virtual void tapNotAreaTextView(QDLTextView&) {}
    virtual void textViewBeginActive(QDLTextView&) {}
    /// The free-text view that should take a touch at `point` (superview coordinates) that
    /// missed this view's text, or null.
    virtual std::shared_ptr<QDLTextView> textViewNearForTouchPoint(gfx::Point point, QDLTextView&) {
        static_cast<void>(point);
        return nullptr;
    }
    virtual void textViewBeginPanTouch(QDLTextView&) {}
    virtual void textViewEndPanTouch(QDLTextView&) {}
    virtual void textViewbeginTouch(QDLTextView&) {}
    virtual void textViewEndTouch(QDLTextView&) {}
    virtual void textViewDidPinch(QDLTextView&) {}
    virtual void textViewEndPinch(QDLTextView&) {}
    virtual void textViewBeginRotate(QDLTextView&) {}
    /// The limit area (superview coordinates); nothing: the superview's bounds.
    virtual std::optional<gfx::Rect> rectAreaTextViewLimit(QDLTextView&) { return std::nullopt; }
};

class QDLTextView : public kit::TextView,
                    public kit::TextViewDelegate,
                    public kit::GestureRecognizerDelegate {
public:
    /// Typing and pinching never take the font below this size.
    static constexpr double kMinimumFontSize = 15;
    static constexpr double kPhoneSideMargin = 25;
    static constexpr double kPadSideMargin = 40;
    /// A touch near a text smaller than minSize counts within this much more width and height.
    static constexpr double kMinimalTextTouchGrowth = 70;
    static constexpr double kBounceScale = 1.15;
    static constexpr double kBounceDuration = 0.25;

    static std::shared_ptr<QDLTextView> initWithFont(const typeset::Font& font);
    QDLTextView();
    ~QDLTextView() override;

    // --- Properties ---------------------------------------------------------------------------
    std::shared_ptr<QDLTextViewDelegate> textViewDelegate() const { return m_delegate.lock(); }
    void setTextViewDelegate(const std::shared_ptr<QDLTextViewDelegate>& d) { m_delegate = d; }
    const gfx::Color& backgroundTextColor() const { return m_backgroundTextColor; }
    void setBackgroundTextColor(const gfx::Color& color);
    gfx::Size maxSize() const { return m_maxSize; }
    void setMaxSize(gfx::Size size) { m_maxSize = size; }
    gfx::Size minSize() const { return m_minSize; }
    void setMinSize(gfx::Size size) { m_minSize = size; }
    gfx::Point previousPositionCenter() const { return m_previousPositionCenter; }
    bool animationWhenTouch = false;
    bool pinchFontEnable = false;
    bool rotateTextEnable = false;
    bool isDetectedLimitBorder = true;
    bool isTouchSelectAnimation() const { return m_touchSelectAnimation; }
    void removeMarkSelectText() { m_touchSelectAnimation = false; }
    /// True while its pan, pinch or rotation is in the began or changed state.
    bool isActiveTouch() const;
    const std::shared_ptr<kit::PanGestureRecognizer>& panRecognizer() const { return m_pan; }
    const std::shared_ptr<kit::PinchGestureRecognizer>& pinchRecognizer() const { return m_pinch; }
    const std::shared_ptr<kit::RotationGestureRecognizer>& rotationRecognizer() const {
        return m_rotation;
    }

    // --- Text ---------------------------------------------------------------------------------
    void setText(const std::string& text);
    void updatePrivateText(const std::string& text) { m_privateText = text; }
    const std::string& privateText() const { return m_privateText; }
    /// Sets the font, then fits it to the allowed height (never below kMinimumFontSize).
    void setFont(const typeset::Font& font);
    void setTextAlignment(typeset::TextAlignment alignment);

    // --- Geometry -----------------------------------------------------------------------------
    // These override kit::View's, so that a caller holding any kind of view reference gets the
    // free mode's limits too.
    /// The bounds (the view treats its frame as its bounds).
    gfx::Rect frame() const override { return bounds(); }
    /// Changes only the bounds size; in free mode within minSize and maxSize.
    void setFrame(const gfx::Rect& frame) override;
    /// In free mode, keeps the text inside the limit area.
    void setCenter(gfx::Point center) override;
    void setContentSize(gfx::Size size) override;
    void setContentOffset(gfx::Point offset) override;
    void setEditable(bool editable) override;
    /// The bounds become the text size widened by the side margin on each side.
    void sizeToFit() override;
    double sideMargin() const;

    gfx::Size textSize() const;
    gfx::Size textSizeWithFont(const typeset::Font& font) const;
    gfx::Size textSizeWithFont(const typeset::Font& font, double maxWidth) const;
    gfx::Rect textRect() const;
    gfx::Rect realTextRect() const;
    gfx::Point realCenterText() const;
    gfx::Rect textSizeToFit() const;
    gfx::Size lineSize() const;
    gfx::Rect getMaxArea();
    double getTextMaxHeight();
    gfx::Rect maxPanRect() const { return {}; }
    bool isLocalTouchToText(gfx::Point point) const;
    bool isLocalTouchToMinimalText(gfx::Point point) const;
    void moveToPreviousPosition() { setCenter(m_previousPositionCenter); }
    /// Free mode: not editable, not first responder, placed by its frame.
    bool isManualChange() const;

    // --- Gestures -----------------------------------------------------------------------------
    void onPan(kit::PanGestureRecognizer& recognizer);
    void onPinch(kit::PinchGestureRecognizer& recognizer);
    void onRotation(kit::RotationGestureRecognizer& recognizer);
    /// Handles a neighbour's pinch as its own.
    void forwardActivityPinchRecognizer(kit::PinchGestureRecognizer& recognizer) {
        onPinch(recognizer);
    }
    bool gestureRecognizerShouldRecognizeSimultaneously(kit::GestureRecognizer&,
                                                        kit::GestureRecognizer&) override {
        return true;
    }

    // --- Responder and view -------------------------------------------------------------------
    bool canBecomeFirstResponder() const override;
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;
    void layoutSubviews() override;
    std::shared_ptr<kit::View> hitTest(gfx::Point point, const kit::Event* event) override;
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;

    // --- Own text-view delegate ---------------------------------------------------------------
    void textViewDidChange(kit::TextView& textView) override;
    bool textViewShouldChangeTextInRangeReplacementText(kit::TextView& textView,
                                                        kit::TextRange range,
                                                        const std::string& text) override;

private:
    void setup(const typeset::Font& font);
    void didEndEditing(const base::Notification& notification);
    void updateContentSize();
    gfx::Point correctCenterValue(gfx::Point center);
    gfx::Point centerInsideArea(gfx::Point center, gfx::Size text);
    void selectAnimationTouch();
    void resizeAroundText(double margin);
    bool textFits(const std::string& text, const typeset::Font& font);
    void endTouchIfIdle(const kit::GestureRecognizer& except);
    /// A touch at `point` (own coordinates) that missed the text goes to the neighbour the
    /// delegate names: to the view its hit test finds there.
    void handTouchToNeighbour(gfx::Point point, const kit::TouchSet& touches,
                              const kit::Event& event);

    std::weak_ptr<QDLTextViewDelegate> m_delegate;
    gfx::Color m_backgroundTextColor = gfx::Color::clear();
    gfx::Size m_maxSize;
    gfx::Size m_minSize{150, 150};
    gfx::Point m_previousPositionCenter;
    bool m_touchSelectAnimation = false;
    bool m_autoFitting = true;
    bool m_forwardedPan = false;
    /// Set while a touch handed over by a neighbour is being delivered.
    bool m_takingHandedTouch = false;
    std::string m_privateText;
    std::shared_ptr<kit::TextView> m_measuringView;
    gfx::AffineTransform m_unsnappedTransform;
    double m_pinchStartFontSize = 0;
    double m_pinchMaxHeight = 0;
    double m_pinchMargin = 0;
    std::weak_ptr<QDLTextView> m_forwardingTarget;
    std::shared_ptr<kit::PanGestureRecognizer> m_pan;
    std::shared_ptr<kit::PinchGestureRecognizer> m_pinch;
    std::shared_ptr<kit::RotationGestureRecognizer> m_rotation;
    base::NotificationCenter::ObserverToken m_endEditingObserver = 0;
};
