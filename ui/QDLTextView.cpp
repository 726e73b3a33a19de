/*
 * Implements a text view that is either edited as text or, when not editable, moved, scaled and
 * rotated on its superview as a placed label. A private copy of the text drives every measurement
 * through a hidden measuring view. The layout helpers use those sizes to centre the text, keep the
 * view inside a limit area and shrink the font until the text fits. The gesture handlers and touch
 * hooks share flags so that the bounce starts once, a touch is handed to a neighbour only once,
 * and the delegate hears begin and end. setup must run after construction, as initWithFont does,
 * because it needs the view already held by a shared_ptr.
 */
#include "ui/QDLTextView.h"

#include "ui/UIScreen+QDLStatistic.h"
#include "ui/UITextView+QDLTextInput.h"

#include "platform/kit/Device.h"
#include "platform/kit/KeyframeAnimation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace {

bool isPad() {
    return kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad;
}

// A null recognizer counts as idle.
bool isActive(const kit::GestureRecognizer* recognizer) {
    return recognizer && (recognizer->state() == kit::GestureState::Began ||
                          recognizer->state() == kit::GestureState::Changed);
}

// Failed and cancelled count as ended, so the end callbacks to the delegate also fire for aborted
// gestures.
bool hasEnded(const kit::GestureRecognizer& recognizer) {
    return recognizer.state() == kit::GestureState::Ended ||
           recognizer.state() == kit::GestureState::Cancelled ||
           recognizer.state() == kit::GestureState::Failed;
}

} // namespace

// Construction and setup are separate steps because setup calls sharedView, which needs the view
// already owned by a shared_ptr.
std::shared_ptr<QDLTextView> QDLTextView::initWithFont(const typeset::Font& font) {
    auto view = std::make_shared<QDLTextView>();
    view->setup(font);
    return view;
}

QDLTextView::QDLTextView() : m_measuringView(kit::TextView::make()) {}

// A zero token means setup never registered an observer. Removing the observer here stops
// notifications from reaching a destroyed view.
QDLTextView::~QDLTextView() {
    if (m_endEditingObserver != 0) {
        base::NotificationCenter::defaultCenter().removeObserver(m_endEditingObserver);
    }
}

void QDLTextView::setup(const typeset::Font& font) {
    // The view is its own text delegate and the delegate of its three recognizers, so editing
    // callbacks and gesture arbitration come back to this object.
    const auto self = std::static_pointer_cast<QDLTextView>(sharedView());
    setDelegate(self);
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setAutocorrectionType(kit::TextAutocorrectionType::No);
    setSpellCheckingType(kit::TextSpellCheckingType::No);
    const gfx::Size screen = qdl_devicePointSize();
    const double shorter = std::min(screen.width, screen.height);
    const double longer = std::max(screen.width, screen.height);
    // On a pad the limit is a square of the shorter screen side. Elsewhere it is the screen in
    // portrait, so 844 x 390 becomes 390 x 844.
    m_maxSize = isPad() ? gfx::Size(shorter, shorter) : gfx::Size(shorter, longer);
    m_measuringView->setScrollEnabled(false);

    // Only this view's own end of editing is reported.
    std::weak_ptr<QDLTextView> weakSelf = self;
    // The observer and recognizer callbacks capture a weak pointer, so they do not keep the view
    // alive and do nothing once it is gone.
    m_endEditingObserver = base::NotificationCenter::defaultCenter().addObserver(
        kit::TextView::kTextDidEndEditingNotification, static_cast<const kit::TextView*>(this),
        [weakSelf](const base::Notification& notification) {
            if (const auto view = weakSelf.lock()) {
                view->didEndEditing(notification);
            }
        });

    m_pinch = std::make_shared<kit::PinchGestureRecognizer>();
    m_pinch->addTarget([weakSelf](kit::GestureRecognizer& r) {
        if (const auto view = weakSelf.lock()) {
            view->onPinch(static_cast<kit::PinchGestureRecognizer&>(r));
        }
    });
    m_pan = std::make_shared<kit::PanGestureRecognizer>();
    // Pans are limited to one finger, so a two-finger touch is left to pinch and rotation.
    m_pan->setMaximumNumberOfTouches(1);
    m_pan->addTarget([weakSelf](kit::GestureRecognizer& r) {
        if (const auto view = weakSelf.lock()) {
            view->onPan(static_cast<kit::PanGestureRecognizer&>(r));
        }
    });
    m_rotation = std::make_shared<kit::RotationGestureRecognizer>();
    m_rotation->addTarget([weakSelf](kit::GestureRecognizer& r) {
        if (const auto view = weakSelf.lock()) {
            view->onRotation(static_cast<kit::RotationGestureRecognizer&>(r));
        }
    });
    for (const std::shared_ptr<kit::GestureRecognizer>& r :
         {std::static_pointer_cast<kit::GestureRecognizer>(m_pinch),
          std::static_pointer_cast<kit::GestureRecognizer>(m_pan),
          std::static_pointer_cast<kit::GestureRecognizer>(m_rotation)}) {
        r->setDelegate(self);
        addGestureRecognizer(r);
    }
    // setFont comes last because its auto-fit reads m_maxSize, which is set above.
    setFont(font);
}

// --- Modes -----------------------------------------------------------------------------------

bool QDLTextView::isManualChange() const {
    // Manual mode means a placed label: not editable, not focused, and positioned by frame rather
    // than by constraints. Most gesture and geometry code branches on this.
    return !isEditable() && !isFirstResponder() && translatesAutoresizingMaskIntoConstraints();
}

bool QDLTextView::canBecomeFirstResponder() const {
    // Being editable already rules out manual mode, so focus needs editability and the base
    // class's consent.
    return !isManualChange() && isEditable() && kit::TextView::canBecomeFirstResponder();
}

void QDLTextView::setEditable(bool editable) {
    kit::TextView::setEditable(editable);
    // Scrolling follows editability. A placed label never scrolls, while an edited view can scroll
    // text that is taller than its bounds.
    setScrollEnabled(editable);
}

double QDLTextView::sideMargin() const {
    return isPad() ? kPadSideMargin : kPhoneSideMargin;
}

bool QDLTextView::isActiveTouch() const {
    return isActive(m_pan.get()) || isActive(m_pinch.get()) || isActive(m_rotation.get());
}

void QDLTextView::didEndEditing(const base::Notification& notification) {
    // Notifications about any other text view are ignored.
    if (notification.object != static_cast<const kit::TextView*>(this)) {
        return;
    }
    if (const auto d = textViewDelegate()) {
        d->didCloseTextView(*this);
    }
}

// --- Text ------------------------------------------------------------------------------------

void QDLTextView::setText(const std::string& text) {
    // Every measurement and fit check reads the private copy, so it is updated before the base
    // text and before the content is re-centred.
    m_privateText = text;
    kit::TextView::setText(text);
    updateContentSize();
}

void QDLTextView::setTextAlignment(typeset::TextAlignment alignment) {
    kit::TextView::setTextAlignment(alignment);
    updateContentSize();
    setNeedsDisplay();
}

void QDLTextView::setBackgroundTextColor(const gfx::Color& color) {
    m_backgroundTextColor = color;
    setNeedsDisplay();
}

gfx::Size QDLTextView::textSizeWithFont(const typeset::Font& font, double maxWidth) const {
    // The shared measuring view is configured with this view's text, alignment and current height.
    // The const method changes that view's state on each call.
    m_measuringView->setFrame(gfx::Rect(0, 0, maxWidth, bounds().size.height));
    m_measuringView->setFont(font);
    m_measuringView->setTextAlignment(textAlignment());
    m_measuringView->setText(m_privateText);
    // FLT_MAX stands for no height limit, so only the width wraps.
    return m_measuringView->sizeThatFits(gfx::Size(maxWidth, FLT_MAX));
}

gfx::Size QDLTextView::textSizeWithFont(const typeset::Font& font) const {
    return textSizeWithFont(font, bounds().size.width);
}

gfx::Size QDLTextView::textSize() const {
    return textSizeWithFont(font());
}

gfx::Rect QDLTextView::textRect() const {
    const gfx::Size text = textSize();
    const gfx::Rect& b = bounds();
    // The text box is centred in the view's own bounds. Example: bounds 200 x 100 and text 120 x
    // 40 give (40, 30, 120, 40).
    return gfx::Rect((b.size.width - text.width) / 2, (b.size.height - text.height) / 2,
                     text.width, text.height);
}

gfx::Rect QDLTextView::realTextRect() const {
    const gfx::Size text = textSize();
    // The same box centred on center(), so it is in superview coordinates.
    return gfx::Rect(center().x - text.width / 2, center().y - text.height / 2, text.width,
                     text.height);
}

gfx::Point QDLTextView::realCenterText() const {
    return center();
}

gfx::Rect QDLTextView::textSizeToFit() const {
    return gfx::Rect(bounds().origin, textSize());
}

gfx::Size QDLTextView::lineSize() const {
    // A throwaway view holding one character measures a single line in this font, including the
    // side margins that sizeToFit adds.
    auto probe = QDLTextView::initWithFont(font());
    probe->setText("Z");
    probe->sizeToFit();
    return probe->bounds().size;
}

void QDLTextView::sizeToFit() {
    // The text wraps at the limit width, not the current width, and the side margin is added on
    // both sides. Example: text 120 wide with margin 10 gives bounds 140 wide.
    const gfx::Size text = textSizeWithFont(font(), m_maxSize.width);
    const double margin = sideMargin();
    kit::TextView::setBounds(gfx::Rect(bounds().origin, {text.width + 2 * margin, text.height}));
    updateContentSize();
}

gfx::Rect QDLTextView::getMaxArea() {
    // The delegate's limit comes first, then the superview's bounds, then an m_maxSize rectangle
    // at the origin.
    if (const auto d = textViewDelegate()) {
        if (const auto area = d->rectAreaTextViewLimit(*this)) {
            return *area;
        }
    }
    const auto super = superview();
    return super ? super->bounds() : gfx::Rect(gfx::Point(), m_maxSize);
}

double QDLTextView::getTextMaxHeight() {
    const gfx::Rect area = getMaxArea();
    double height = area.size.height;
    // When the area is taller than m_maxSize, the height becomes m_maxSize less the gap between
    // the superview and area heights. Example: area 900, superview 1000 and max 844 give 744. The
    // result is never negative.
    if (height > m_maxSize.height) {
        const auto super = superview();
        const double superHeight = super ? super->bounds().size.height : height;
        height = m_maxSize.height - std::abs(superHeight - area.size.height);
    }
    return std::max(height, 0.0);
}

bool QDLTextView::textFits(const std::string& text, const typeset::Font& font) {
    const std::string kept = m_privateText;
    // The candidate is swapped into the private text because the measurement reads m_privateText.
    // The old text is restored before the comparison.
    m_privateText = text;
    const double height = textSizeWithFont(font, getMaxArea().size.width).height;
    m_privateText = kept;
    return height <= getTextMaxHeight();
}

void QDLTextView::setFont(const typeset::Font& font) {
    kit::TextView::setFont(font);
    setNeedsDisplay();
    // Fitting is skipped while m_autoFitting is off, which the internal font changes below switch
    // off. It is also skipped when there is no positive limit height.
    if (!m_autoFitting || !isDetectedLimitBorder || !(getTextMaxHeight() > 0)) {
        return;
    }
    // Step down one point at a time while the text is too high, never below the smallest size
    // typing accepts: a text that cannot fit there keeps that size and scrolls.
    typeset::Font fitted = font;
    // Example: 20 pt text that first fits at 17 pt steps through 19 and 18 to 17, provided the
    // minimum is at or below 17.
    while (fitted.size() - 1 >= kMinimumFontSize && !textFits(m_privateText, fitted)) {
        fitted = fitted.withSize(fitted.size() - 1);
    }
    // Only a changed size is applied, with auto-fit off so that the base call starts no second
    // fit.
    if (fitted.size() != font.size()) {
        m_autoFitting = false;
        kit::TextView::setFont(fitted);
        m_autoFitting = true;
    }
    // A placed label is resized around the new text and pulled back inside the limit area.
    if (isManualChange()) {
        resizeAroundText(sideMargin());
    }
}

bool QDLTextView::textViewShouldChangeTextInRangeReplacementText(kit::TextView& textView,
                                                                 kit::TextRange range,
                                                                 const std::string& text) {
    static_cast<void>(textView);
    // Ranges count code points, so the text is taken as UTF-32 before the replacement. A range
    // past the end is refused.
    const std::u32string current = typeset::AttributedString(m_privateText).characters();
    if (range.end() > current.size()) {
        return false;
    }
    typeset::AttributedString edited(m_privateText);
    const std::u32string replacement = typeset::AttributedString(text).characters();
    std::u32string chars = current;
    chars.replace(range.location, range.length, replacement);
    const std::string candidate = typeset::AttributedString(chars).string();
    const std::string before = m_privateText;
    const typeset::Font currentFont = font();
    // The candidate is stored before the fit check so that the shrinking setFont measures the new
    // text. It stays stored when the edit is accepted.
    m_privateText = candidate;
    if (!textFits(candidate, currentFont)) {
        // Restore by the face itself, not by its family: a bold face stays bold.
        setFont(currentFont);
        // If the shrink landed below the minimum or still cannot hold the text, the original font
        // and text are put back and the edit is refused.
        if (font().size() < kMinimumFontSize || !textFits(candidate, font())) {
            m_autoFitting = false;
            kit::TextView::setFont(currentFont);
            m_autoFitting = true;
            m_privateText = before;
            return false;
        }
        return true;
    }
    // A font already below the minimum accepts no edit, even one that fits.
    if (currentFont.size() < kMinimumFontSize) {
        m_privateText = before;
        return false;
    }
    return true;
}

void QDLTextView::textViewDidChange(kit::TextView& textView) {
    static_cast<void>(textView);
    // The text is read back from the base view so the private copy matches what typing produced.
    // Then the content is re-centred and the delegate is told.
    m_privateText = text();
    updateContentSize();
    setNeedsDisplay();
    if (const auto d = textViewDelegate()) {
        d->textViewDidEditText(*this);
    }
}

// --- Content position ------------------------------------------------------------------------

void QDLTextView::updateContentSize() {
    // Re-applying the current content size routes through the overridden setContentSize, which
    // re-centres the offset.
    setContentSize(contentSize());
}

void QDLTextView::setContentSize(gfx::Size size) {
    kit::TextView::setContentSize(size);
    setContentOffset(contentOffset());
}

void QDLTextView::setContentOffset(gfx::Point offset) {
    const gfx::Size text = textSize();
    const gfx::Size box = bounds().size;
    double x = 0;
    // The requested x is replaced by a shift based on alignment. Left and justified text shift by
    // minus half the slack, right-aligned text by plus half, and centred text by 0. Example: box
    // 200 and text 120 give x = -40 for left.
    switch (textAlignment()) {
    case typeset::TextAlignment::Left:
    case typeset::TextAlignment::Justified:
        x = -(box.width - text.width) / 2;
        break;
    case typeset::TextAlignment::Right:
        x = (box.width - text.width) / 2;
        break;
    default:
        x = 0;
        break;
    }
    // Text shorter than the box is centred vertically. Taller text keeps the requested y so it can
    // scroll.
    const double y = text.height <= box.height ? -(box.height - text.height) / 2 : offset.y;
    kit::TextView::setContentOffset(gfx::Point(x, y));
}

// --- Geometry --------------------------------------------------------------------------------

void QDLTextView::setFrame(const gfx::Rect& frame) {
    gfx::Size size = frame.size;
    // Only a placed label is held to the minimum and maximum sizes.
    if (isManualChange()) {
        if (size.height < m_minSize.height) {
            size.height = m_minSize.height;
        }
        if (size.width < m_minSize.width) {
            size.width = m_minSize.width - sideMargin();
        } else if (size.width > m_maxSize.width) {
            size.width = m_maxSize.width;
        }
    }
    // Only the frame's size is applied to the bounds. Its origin is not used, so position stays
    // with setCenter.
    kit::TextView::setBounds(gfx::Rect(bounds().origin, size));
    updateContentSize();
    setNeedsDisplay();
}

// Shifts a centre so that a text-sized box around it stays inside the limit area, testing the low
// edge first. Example: area x 0..300, width 100 and centre 20 give centre 50. A box wider than the
// area ends up aligned to the low edge.
gfx::Point QDLTextView::centerInsideArea(gfx::Point center, gfx::Size text) {
    const gfx::Rect area = getMaxArea();
    if (center.x - text.width / 2 < area.minX()) {
        center.x = area.minX() + text.width / 2;
    } else if (center.x + text.width / 2 > area.maxX()) {
        center.x = area.maxX() - text.width / 2;
    }
    if (center.y - text.height / 2 < area.minY()) {
        center.y = area.minY() + text.height / 2;
    } else if (center.y + text.height / 2 > area.maxY()) {
        center.y = area.maxY() - text.height / 2;
    }
    return center;
}

gfx::Point QDLTextView::correctCenterValue(gfx::Point center) {
    // The clamp applies only to placed labels with auto-fit on and limit detection enabled.
    if (isManualChange() && m_autoFitting && isDetectedLimitBorder) {
        center = centerInsideArea(center, textSize());
    }
    return center;
}

void QDLTextView::setCenter(gfx::Point center) {
    const gfx::Point corrected = correctCenterValue(center);
    kit::TextView::setCenter(corrected);
    // The accepted centre is remembered for resizeAroundText, which re-centres from it after a
    // size change.
    if (!isEditable() && isDetectedLimitBorder) {
        m_previousPositionCenter = corrected;
    }
}

void QDLTextView::resizeAroundText(double margin) {
    // Works like sizeToFit with a given margin, then re-centres from the last accepted centre so
    // that growth stays inside the area.
    const gfx::Size text = textSizeWithFont(font(), m_maxSize.width);
    kit::TextView::setBounds(gfx::Rect(bounds().origin, {text.width + 2 * margin, text.height}));
    kit::TextView::setCenter(centerInsideArea(m_previousPositionCenter, text));
    updateContentSize();
}

bool QDLTextView::isLocalTouchToText(gfx::Point point) const {
    // The touch point is moved back by the content offset before it is tested against textRect.
    const gfx::Point local(point.x - contentOffset().x, point.y - contentOffset().y);
    return textRect().contains(local);
}

bool QDLTextView::isLocalTouchToMinimalText(gfx::Point point) const {
    gfx::Rect rect = textRect();
    // Text smaller than the minimum size on either side gets a hit box grown by
    // kMinimalTextTouchGrowth, half on each side.
    if (rect.size.width < m_minSize.width || rect.size.height < m_minSize.height) {
        rect = gfx::Rect(rect.origin.x - kMinimalTextTouchGrowth / 2,
                         rect.origin.y - kMinimalTextTouchGrowth / 2,
                         rect.size.width + kMinimalTextTouchGrowth,
                         rect.size.height + kMinimalTextTouchGrowth);
    }
    const gfx::Point local(point.x - contentOffset().x, point.y - contentOffset().y);
    return rect.contains(local);
}

// --- Touches ---------------------------------------------------------------------------------

std::shared_ptr<kit::View> QDLTextView::hitTest(gfx::Point point, const kit::Event* event) {
    auto hit = kit::TextView::hitTest(point, event);
    // While editing, a touch inside the bounds but outside the centred text column is reported
    // through tapNotAreaTextView. The hit result itself is unchanged.
    if (hit && !isManualChange() && bounds().contains(point)) {
        const gfx::Size text = textSize();
        const gfx::Rect area(contentOffset().x + bounds().size.width / 2 - text.width / 2, 0,
                             text.width, text.height);
        if (!area.contains(point)) {
            if (const auto d = textViewDelegate()) {
                d->tapNotAreaTextView(*this);
            }
        }
    }
    return hit;
}

void QDLTextView::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    // In manual mode the first touch either starts the select bounce when it is on the text, or is
    // offered to a neighbouring view when it is not. The base handling runs in both cases.
    if (isManualChange() && !touches.empty()) {
        const gfx::Point point = (*touches.begin())->locationInView(this);
        if (isLocalTouchToText(point)) {
            if (!m_touchSelectAnimation) {
                selectAnimationTouch();
            }
        } else if (!m_takingHandedTouch) {
            handTouchToNeighbour(point, touches, event);
        }
    }
    kit::TextView::touchesBegan(touches, event);
}

void QDLTextView::handTouchToNeighbour(gfx::Point point, const kit::TouchSet& touches,
                                       const kit::Event& event) {
    const auto d = textViewDelegate();
    const auto super = superview();
    if (!d || !super) {
        return;
    }
    // The delegate works in superview coordinates, so the point is converted there to find a
    // neighbour, and into the neighbour's space for its hit test.
    const gfx::Point inSuper = convertPointTo(point, super.get());
    const auto other = d->textViewNearForTouchPoint(inSuper, *this);
    if (!other || other.get() == this) {
        return;
    }
    // The neighbour takes the touch as if it had landed on it. A handed touch is never handed
    // on: two neighbours that name each other would pass it back and forth without end.
    const auto hit = other->hitTest(other->convertPointFrom(inSuper, super.get()), &event);
    if (!hit) {
        return;
    }
    other->m_takingHandedTouch = true;
    hit->touchesBegan(touches, event);
    other->m_takingHandedTouch = false;
}

void QDLTextView::selectAnimationTouch() {
    // The flag is set before the animationWhenTouch check, so later touches skip this method
    // whether or not the bounce ran.
    m_touchSelectAnimation = true;
    if (!animationWhenTouch) {
        return;
    }
    if (const auto d = textViewDelegate()) {
        d->textViewBeginActive(*this);
    }
    const gfx::Transform3D current = layer()->transform();
    auto bounce = kit::KeyframeAnimation::make("transform");
    // The keyframes go from the current transform to its scaled copy and back, so the view ends as
    // it began and keeps its rotation.
    bounce->setValues({current, gfx::Transform3D::fromAffine(
                                    current.affinePart().scaled(kBounceScale, kBounceScale)),
                       current});
    bounce->setDuration(kBounceDuration);
    layer()->addAnimation(bounce, "scaleText");
}

void QDLTextView::endTouchIfIdle(const kit::GestureRecognizer& except) {
    // The delegate hears the end of the touch only when every recognizer other than `except` is
    // idle. `except` is skipped by identity.
    const bool othersIdle =
        (&except == m_pan.get() || !isActive(m_pan.get())) &&
        (&except == m_pinch.get() || !isActive(m_pinch.get())) &&
        (&except == m_rotation.get() || !isActive(m_rotation.get()));
    if (othersIdle) {
        if (const auto d = textViewDelegate()) {
            d->textViewEndTouch(*this);
        }
    }
}

void QDLTextView::onPan(kit::PanGestureRecognizer& recognizer) {
    if (!isManualChange()) {
        return;
    }
    const auto super = superview();
    const auto d = textViewDelegate();
    if (recognizer.state() == kit::GestureState::Began) {
        m_forwardingTarget.reset();
        const gfx::Point local = recognizer.locationInView(this);
        // A pan that starts off the text may be handed to the neighbour that the delegate names
        // for its point in superview coordinates.
        if (d && !m_forwardedPan && !isLocalTouchToText(local)) {
            const gfx::Point inSuper = recognizer.locationInView(super.get());
            if (auto other = d->textViewNearForTouchPoint(inSuper, *this);
                other && other.get() != this) {
                m_forwardingTarget = other;
            }
        }
        // Only a pan kept by this view starts the bounce and reports its beginning to the
        // delegate.
        if (m_forwardingTarget.expired()) {
            if (!m_touchSelectAnimation) {
                selectAnimationTouch();
            }
            if (d) {
                d->textViewBeginPanTouch(*this);
                d->textViewbeginTouch(*this);
            }
        }
    }
    if (const auto target = m_forwardingTarget.lock()) {
        // The neighbour moves as if the pan were its own, and never forwards it again.
        target->m_forwardedPan = true;
        target->onPan(recognizer);
        target->m_forwardedPan = false;
        // Forwarding ends with the gesture, so the next pan starts fresh.
        if (hasEnded(recognizer)) {
            m_forwardingTarget.reset();
        }
        return;
    }
    if (recognizer.state() == kit::GestureState::Changed ||
        recognizer.state() == kit::GestureState::Began) {
        // The translation is reset after each step, so each callback moves the view only by the
        // change since the last one.
        const gfx::Point t = recognizer.translationInView(super.get());
        setCenter(gfx::Point(center().x + t.x, center().y + t.y));
        recognizer.setTranslation(gfx::Point(), super.get());
    }
    if (hasEnded(recognizer) && d) {
        d->textViewEndPanTouch(*this);
        endTouchIfIdle(recognizer);
    }
}

void QDLTextView::onPinch(kit::PinchGestureRecognizer& recognizer) {
    if (!pinchFontEnable) {
        return;
    }
    const auto d = textViewDelegate();
    if (recognizer.state() == kit::GestureState::Began) {
        // The start size, limit height and margin are captured once. Each step therefore scales
        // from the font at the start of the pinch, without compounding.
        m_pinchStartFontSize = font().size();
        m_pinchMaxHeight = getTextMaxHeight();
        m_pinchMargin = sideMargin();
        if (d) {
            d->textViewDidPinch(*this);
            d->textViewbeginTouch(*this);
        }
        if (!m_touchSelectAnimation) {
            selectAnimationTouch();
        }
    }
    if (recognizer.state() == kit::GestureState::Changed) {
        // Example: a 20 pt start with scale 1.5 gives 30 pt. A size that is not finite, is below
        // the minimum, or is too high for the captured limit leaves the font unchanged.
        const double size = m_pinchStartFontSize * recognizer.scale();
        if (std::isfinite(size) && size >= kMinimumFontSize) {
            const typeset::Font candidate = font().withSize(size);
            if (textSizeWithFont(candidate, m_maxSize.width).height <= m_pinchMaxHeight) {
                // The base setFont is called with auto-fit off so that the pinched size is not
                // shrunk back by this class's fitting.
                m_autoFitting = false;
                kit::TextView::setFont(candidate);
                m_autoFitting = true;
                if (isManualChange()) {
                    resizeAroundText(m_pinchMargin);
                } else {
                    updateContentSize();
                }
            }
        }
    }
    if (hasEnded(recognizer)) {
        if (d) {
            d->textViewEndPinch(*this);
        }
        endTouchIfIdle(recognizer);
    }
}

void QDLTextView::onRotation(kit::RotationGestureRecognizer& recognizer) {
    if (!rotateTextEnable || !isManualChange()) {
        return;
    }
    const auto d = textViewDelegate();
    if (recognizer.state() == kit::GestureState::Began) {
        if (d) {
            d->textViewBeginRotate(*this);
            d->textViewbeginTouch(*this);
        }
        if (!m_touchSelectAnimation) {
            selectAnimationTouch();
        }
    }
    if (recognizer.state() == kit::GestureState::Began) {
        // The starting transform becomes the base that the gesture's rotation is applied to.
        m_unsnappedTransform = transform();
    }
    if (recognizer.state() == kit::GestureState::Began ||
        recognizer.state() == kit::GestureState::Changed) {
        // Turn from the last transform that was not a snap, so that leaving a snap band goes
        // on from where the fingers are rather than jumping by the turn held during the snap.
        const gfx::AffineTransform turned = m_unsnappedTransform.rotated(recognizer.rotation());
        // Within 5 degrees of 0, 90 or 180 on either side, the turn snaps to that angle and keeps
        // its sign. Examples: 87 and 93 both show 90, and -178 shows -180.
        const double degrees = turned.rotationAngle() * 180 / std::numbers::pi;
        const double magnitude = std::abs(degrees);
        const double sign = degrees < 0 ? -1 : 1;
        std::optional<double> snap;
        if (magnitude >= 85 && magnitude <= 95) {
            snap = 90;
        } else if (magnitude >= 175 && magnitude <= 185) {
            snap = 180;
        } else if (magnitude <= 5) {
            snap = 0;
        }
        if (snap) {
            // The snap holds until the accumulated turn leaves the band.
            setTransform(gfx::AffineTransform().rotated(sign * *snap * std::numbers::pi / 180));
        } else {
            setTransform(turned);
            m_unsnappedTransform = turned;
            // Resetting the rotation makes the recognizer report only the turn since this step,
            // which is added to the saved transform next time.
            recognizer.setRotation(0);
        }
    }
    if (hasEnded(recognizer)) {
        endTouchIfIdle(recognizer);
    }
}

// --- Drawing ---------------------------------------------------------------------------------

void QDLTextView::layoutSubviews() {
    kit::TextView::layoutSubviews();
    // Redrawing after layout keeps the line highlights matched to the new line layout.
    setNeedsDisplay();
}

void QDLTextView::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    kit::TextView::drawRect(canvas, rect);
    // A transparent highlight colour skips the line pass.
    if (m_backgroundTextColor.alpha <= 0) {
        return;
    }
    canvas.setFillColor(m_backgroundTextColor);
    // The line rectangles come from qdl_getLineRectsWithOfset with the current side margin, and
    // each is filled in the highlight colour.
    qdl_getLineRectsWithOfset(*this, sideMargin(), [&](std::size_t, const gfx::Rect& line) {
        canvas.fillRect(line);
        return false;
    });
}
