#pragma once

// A row of segments of which one is selected (the stand-in for UISegmentedControl).
//
// Segments show a title or an image (an image wins) and share the width equally unless a
// segment has a width of its own. Drawn in the tint colour: a rounded outline with dividers,
// the selected segment filled with the tint and its content cut out of the fill (what lies
// behind shows through), the others' content in the tint; the segment under a finger is
// shaded while it is pressed.
//
// A tap selects the enabled segment under the finger when the finger lifts there and sends
// ValueChanged when the selection changed. A momentary control sends ValueChanged on every
// tap and shows no selection once the finger lifts (selectedSegmentIndex still tells which
// segment was tapped). Setting the selection in code sends nothing; an index out of range
// selects nothing.

#include "platform/gfx/Image.h"
#include "platform/kit/Control.h"
#include "platform/typeset/Font.h"

#include <memory>
#include <string>
#include <vector>

namespace kit {

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;
    static constexpr double kDefaultHeight = 29;
    static constexpr double kDefaultFontSize = 13;

    struct Item {
        std::string title;
        gfx::Image image;
    };

    static std::shared_ptr<SegmentedControl> make(const std::vector<std::string>& titles = {});

    explicit SegmentedControl(const std::vector<std::string>& titles = {});

    std::size_t numberOfSegments() const { return m_segments.size(); }
    /// Inserts before `index` (clamped to the end).
    void insertSegment(const std::string& title, std::size_t index);
    void insertSegment(const gfx::Image& image, std::size_t index);
    void removeSegment(std::size_t index);
    void removeAllSegments();

    void setTitle(const std::string& title, std::size_t segment);
    std::string titleForSegment(std::size_t segment) const;
    void setImage(const gfx::Image& image, std::size_t segment);
    gfx::Image imageForSegment(std::size_t segment) const;
    void setEnabledForSegment(bool enabled, std::size_t segment);
    bool isEnabledForSegment(std::size_t segment) const;
    /// 0: share the remaining width.
    void setWidth(double width, std::size_t segment);
    double widthForSegment(std::size_t segment) const;

    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);
    bool isMomentary() const { return m_momentary; }
    void setMomentary(bool momentary);
    const typeset::Font& font() const { return m_font; }
    void setFont(const typeset::Font& font);

    /// The segments' rectangles in the bounds, left to right.
    std::vector<gfx::Rect> segmentRects() const;
    /// The segment under `point` (bounds space), or kNoSegment.
    int segmentAtPoint(gfx::Point point) const;

    gfx::Size sizeThatFits(gfx::Size size) const override;
    gfx::Size intrinsicContentSize() const override;
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;

    bool beginTracking(const Touch& touch, const Event& event) override;
    bool continueTracking(const Touch& touch, const Event& event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void cancelTracking(const Event* event) override;

protected:
    bool claimsSingleTap() const override { return true; }
    void stateDidChange() override { setNeedsDisplay(); }
    void tintColorDidChange() override { setNeedsDisplay(); }

private:
    struct Segment {
        Item item;
        bool enabled = true;
        double width = 0;
    };

    void segmentsDidChange();
    /// The natural content width of a segment (title or image plus padding).
    double contentWidth(const Segment& segment) const;

    std::vector<Segment> m_segments;
    int m_selected = kNoSegment;
    bool m_momentary = false;
    typeset::Font m_font;
    /// The segment under the finger while tracking.
    int m_pressed = kNoSegment;
};

} // namespace kit
