/*
 * Keeps the segments in a vector of item, enabled flag and fixed width, and answers geometry,
 * drawing and touch tracking from it. Changes to the list, titles, images, widths or font go
 * through segmentsDidChange, which drops a selection past the end, clears the press and asks for a
 * redraw and a new intrinsic size. segmentRects divides the bounds among the segments and is the
 * one geometry source that hit testing and drawing both read. Tracking keeps m_pressed for shading
 * only; endTracking alone commits the selection and sends ValueChanged.
 */
#include "platform/kit/SegmentedControl.h"

#include "platform/gfx/Canvas.h"
#include "platform/typeset/FontRegistry.h"
#include "platform/typeset/Line.h"
#include "platform/typeset/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

constexpr double kCornerRadius = 4;
constexpr double kContentPadding = 10;
// Multiplies the tint's own alpha, so a fully opaque tint shades a pressed segment at 0.2.
constexpr double kPressedAlpha = 0.2;
// Used for the whole control and again for each disabled segment; the second multiplies the
// current alpha, so a disabled segment in a disabled control draws at 0.4 × 0.4 = 0.16.
constexpr double kDisabledAlpha = 0.4;

} // namespace

std::shared_ptr<SegmentedControl> SegmentedControl::make(const std::vector<std::string>& titles) {
    return std::make_shared<SegmentedControl>(titles);
}

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles)
    : Control(gfx::Rect(0, 0, 0, kDefaultHeight)),
      m_font(typeset::FontRegistry::shared().fallbackFont(kDefaultFontSize)) {
    // Segment rectangles derive from the bounds, so a size change has to redraw rather than reuse
    // the old drawing.
    setContentMode(ContentMode::Redraw);
    for (const auto& title : titles) {
        m_segments.push_back(Segment{Item{title, {}}, true, 0});
    }
    // The frame given to Control has width 0; the control then takes its natural width from the
    // titles.
    const gfx::Size size = sizeThatFits({});
    setBounds(gfx::Rect(0, 0, size.width, size.height));
}

void SegmentedControl::segmentsDidChange() {
    if (m_selected >= static_cast<int>(m_segments.size())) {
        m_selected = kNoSegment;
    }
    // Indices may have shifted, so a press left over from tracking could shade the wrong segment.
    m_pressed = kNoSegment;
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void SegmentedControl::insertSegment(const std::string& title, std::size_t index) {
    // Any index past the end appends.
    index = std::min(index, m_segments.size());
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(index),
                      Segment{Item{title, {}}, true, 0});
    // A selection at or after the insertion point moves right so the same segment stays selected:
    // selected 1, insert at 1, selected becomes 2.
    if (m_selected >= static_cast<int>(index)) {
        ++m_selected;
    }
    segmentsDidChange();
}

void SegmentedControl::insertSegment(const gfx::Image& image, std::size_t index) {
    index = std::min(index, m_segments.size());
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(index),
                      Segment{Item{{}, image}, true, 0});
    if (m_selected >= static_cast<int>(index)) {
        ++m_selected;
    }
    segmentsDidChange();
}

void SegmentedControl::removeSegment(std::size_t index) {
    if (index >= m_segments.size()) {
        return;
    }
    m_segments.erase(m_segments.begin() + static_cast<std::ptrdiff_t>(index));
    // Removing the selected segment selects nothing; a selection after it shifts left to follow
    // its segment.
    if (m_selected == static_cast<int>(index)) {
        m_selected = kNoSegment;
    } else if (m_selected > static_cast<int>(index)) {
        --m_selected;
    }
    segmentsDidChange();
}

void SegmentedControl::removeAllSegments() {
    m_segments.clear();
    m_selected = kNoSegment;
    segmentsDidChange();
}

void SegmentedControl::setTitle(const std::string& title, std::size_t segment) {
    if (segment < m_segments.size()) {
        // Replaces the whole item, dropping any image, because an image would otherwise win over
        // the new title.
        m_segments[segment].item = Item{title, {}};
        segmentsDidChange();
    }
}

std::string SegmentedControl::titleForSegment(std::size_t segment) const {
    return segment < m_segments.size() ? m_segments[segment].item.title : std::string{};
}

void SegmentedControl::setImage(const gfx::Image& image, std::size_t segment) {
    if (segment < m_segments.size()) {
        m_segments[segment].item = Item{{}, image};
        segmentsDidChange();
    }
}

gfx::Image SegmentedControl::imageForSegment(std::size_t segment) const {
    return segment < m_segments.size() ? m_segments[segment].item.image : gfx::Image{};
}

void SegmentedControl::setEnabledForSegment(bool enabled, std::size_t segment) {
    if (segment < m_segments.size()) {
        m_segments[segment].enabled = enabled;
        // Only the look changes, not the natural size, so segmentsDidChange is not needed.
        setNeedsDisplay();
    }
}

bool SegmentedControl::isEnabledForSegment(std::size_t segment) const {
    return segment < m_segments.size() && m_segments[segment].enabled;
}

void SegmentedControl::setWidth(double width, std::size_t segment) {
    if (segment < m_segments.size()) {
        // Negative widths become 0 and NaN or infinity become 0, which makes the segment share the
        // remaining width.
        m_segments[segment].width = std::isfinite(width) ? std::max(0.0, width) : 0.0;
        segmentsDidChange();
    }
}

double SegmentedControl::widthForSegment(std::size_t segment) const {
    return segment < m_segments.size() ? m_segments[segment].width : 0.0;
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // No ValueChanged is sent here; only a tap in endTracking sends one.
    m_selected = index >= 0 && index < static_cast<int>(m_segments.size()) ? index : kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setMomentary(bool momentary) {
    m_momentary = momentary;
    setNeedsDisplay();
}

void SegmentedControl::setFont(const typeset::Font& font) {
    m_font = font;
    segmentsDidChange();
}

// --- Geometry ----------------------------------------------------------------------------

std::vector<gfx::Rect> SegmentedControl::segmentRects() const {
    std::vector<gfx::Rect> rects;
    const gfx::Rect& b = bounds();
    double fixed = 0;
    std::size_t shared = 0;
    for (const Segment& segment : m_segments) {
        if (segment.width > 0) {
            fixed += segment.width;
        } else {
            ++shared;
        }
    }
    // Fixed widths are never shrunk: bounds 300 with widths {100, 0, 0} gives fixed 100, two
    // shared, 100 each; if fixed exceeds the width, shared segments get 0 and later rectangles run
    // past the right edge.
    const double share = shared > 0 ? std::max(0.0, b.width() - fixed) / shared : 0;
    double x = b.minX();
    for (const Segment& segment : m_segments) {
        const double width = segment.width > 0 ? segment.width : share;
        rects.emplace_back(x, b.minY(), width, b.height());
        x += width;
    }
    return rects;
}

int SegmentedControl::segmentAtPoint(gfx::Point point) const {
    const auto rects = segmentRects();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        // Only x is tested, so any y hits; ranges are half-open, so a zero-width segment is never
        // hit and a point left of the first or past the last rectangle gives kNoSegment.
        if (point.x >= rects[i].minX() && point.x < rects[i].maxX()) {
            return static_cast<int>(i);
        }
    }
    return kNoSegment;
}

double SegmentedControl::contentWidth(const Segment& segment) const {
    // An image takes precedence: its width plus padding on both sides.
    if (!segment.item.image.isNull()) {
        return segment.item.image.size().width + 2 * kContentPadding;
    }
    typeset::TextAttributes attributes;
    attributes.font = m_font;
    // A title 37.2 wide rounds up to 38 and with padding gives 58.
    return std::ceil(
               typeset::Line(typeset::AttributedString(segment.item.title, attributes)).width()) +
           2 * kContentPadding;
}

gfx::Size SegmentedControl::sizeThatFits(gfx::Size size) const {
    // The proposed size is ignored; the height is always kDefaultHeight.
    static_cast<void>(size);
    double widest = 0;
    double fixed = 0;
    std::size_t shared = 0;
    for (const Segment& segment : m_segments) {
        if (segment.width > 0) {
            fixed += segment.width;
        } else {
            // Every shared segment is sized to the widest natural width so they stay equal:
            // natural widths 40 and 58 for two shared segments give 116.
            widest = std::max(widest, contentWidth(segment));
            ++shared;
        }
    }
    return {fixed + widest * static_cast<double>(shared), kDefaultHeight};
}

gfx::Size SegmentedControl::intrinsicContentSize() const {
    return sizeThatFits({});
}

// --- Drawing -----------------------------------------------------------------------------

void SegmentedControl::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    static_cast<void>(rect);
    // Insetting by half a point puts the 1-point outline on pixel centres inside the bounds.
    const gfx::Rect outline = bounds().insetBy(0.5, 0.5);
    // A zero or empty outline (bounds under 1 point) draws nothing.
    if (outline.isNull() || outline.isEmpty()) {
        return;
    }
    const gfx::Color tint = tintColor();
    const auto rects = segmentRects();
    // A momentary control draws no selected fill, though m_selected still holds the last tap.
    const int shownSelection = m_momentary ? kNoSegment : m_selected;

    canvas.save();
    if (!isEnabled()) {
        canvas.setAlpha(kDisabledAlpha);
    }
    // The inner save scopes the rounded clip to the fills; the outer one scopes the disabled alpha
    // to the whole drawing.
    canvas.save();
    canvas.beginPath();
    canvas.addRoundedRect(outline, kCornerRadius);
    canvas.clip();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const int index = static_cast<int>(i);
        if (index == shownSelection) {
            canvas.setFillColor(tint);
            canvas.fillRect(rects[i]);
        } else if (index == m_pressed) {
            canvas.setFillColor(tint.withAlpha(tint.alpha * kPressedAlpha));
            canvas.fillRect(rects[i]);
        }
    }
    canvas.restore();

    canvas.setStrokeColor(tint);
    canvas.setLineWidth(1);
    canvas.beginPath();
    canvas.addRoundedRect(outline, kCornerRadius);
    canvas.strokePath();
    for (std::size_t i = 1; i < rects.size(); ++i) {
        // Dividers sit on each boundary after the first segment, rounded and offset by half a
        // point for a crisp 1-point line.
        const double x = std::round(rects[i].minX()) + 0.5;
        canvas.beginPath();
        canvas.moveTo({x, outline.minY()});
        canvas.lineTo({x, outline.maxY()});
        canvas.strokePath();
    }

    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Segment& segment = m_segments[i];
        // The selected segment's content is cut out of its fill, so what lies behind shows.
        const bool knockedOut = static_cast<int>(i) == shownSelection;
        // Under DestinationOut only the drawn alpha matters, so opaque black erases the fill
        // wherever the content covers it.
        const gfx::Color color = knockedOut ? gfx::Color::black() : tint;
        canvas.save();
        if (knockedOut) {
            canvas.setBlendMode(gfx::BlendMode::DestinationOut);
        }
        if (!segment.enabled) {
            canvas.setAlpha(canvas.alpha() * kDisabledAlpha);
        }
        const gfx::Rect& r = rects[i];
        if (!segment.item.image.isNull()) {
            const gfx::Image& image = segment.item.image;
            const gfx::Size size = image.size();
            const gfx::Rect place(r.midX() - size.width / 2, r.midY() - size.height / 2, size.width,
                                  size.height);
            // Images not marked AlwaysOriginal are used as a mask filled with the segment colour,
            // so they follow the tint and the knock-out.
            if (image.renderingMode() == gfx::RenderingMode::AlwaysOriginal) {
                canvas.drawImage(image, place);
            } else {
                canvas.setFillColor(color);
                canvas.fillMaskedByImage(image, place);
            }
        } else if (!segment.item.title.empty()) {
            typeset::TextAttributes attributes;
            attributes.font = m_font;
            attributes.foregroundColor = color;
            attributes.paragraphStyle = typeset::ParagraphStyle{typeset::TextAlignment::Center, 0};
            const typeset::TextLayout layout(
                typeset::AttributedString(segment.item.title, attributes));
            const gfx::Size size = layout.size();
            // Keeps a long title inside its segment; the restore below removes this clip before
            // the next segment.
            canvas.clipToRect(r);
            layout.draw(canvas,
                        gfx::Rect(r.minX(), r.midY() - size.height / 2, r.width(), size.height));
        }
        canvas.restore();
    }
    canvas.restore();
}

// --- Tracking ----------------------------------------------------------------------------

bool SegmentedControl::beginTracking(const Touch& touch, const Event& event) {
    static_cast<void>(event);
    const int segment = segmentAtPoint(touch.locationInView(this));
    // A press is shown only for an enabled segment; tracking is accepted even off every segment so
    // later moves can still press one.
    m_pressed = segment != kNoSegment && isEnabledForSegment(static_cast<std::size_t>(segment))
                    ? segment
                    : kNoSegment;
    setNeedsDisplay();
    return true;
}

bool SegmentedControl::continueTracking(const Touch& touch, const Event& event) {
    static_cast<void>(event);
    const int segment = segmentAtPoint(touch.locationInView(this));
    // Leaving the control clears the shading, and moving onto another enabled segment moves it
    // there.
    const int pressed = isTouchInside() && segment != kNoSegment &&
                                isEnabledForSegment(static_cast<std::size_t>(segment))
                            ? segment
                            : kNoSegment;
    if (pressed != m_pressed) {
        m_pressed = pressed;
        setNeedsDisplay();
    }
    return true;
}

void SegmentedControl::endTracking(const Touch* touch, const Event* event) {
    static_cast<void>(event);
    // The shading is cleared before the checks so it disappears even when the release selects
    // nothing.
    m_pressed = kNoSegment;
    setNeedsDisplay();
    // A missing touch or a release outside the control leaves the selection unchanged.
    if (!touch || !isTouchInside()) {
        return;
    }
    const int segment = segmentAtPoint(touch->locationInView(this));
    if (segment == kNoSegment || !isEnabledForSegment(static_cast<std::size_t>(segment))) {
        return;
    }
    const int old = m_selected;
    m_selected = segment;
    // The index is stored before sending so handlers read the new selection; a momentary control
    // sends on every tap, including a repeat of the same segment.
    if (m_momentary || old != segment) {
        sendActionsForControlEvents(ControlEvents::ValueChanged);
    }
}

void SegmentedControl::cancelTracking(const Event* event) {
    static_cast<void>(event);
    // A cancel only removes the shading; the selection is kept.
    m_pressed = kNoSegment;
    setNeedsDisplay();
}

} // namespace kit
