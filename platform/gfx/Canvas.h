#pragma once

// A drawing context over Cairo (the stand-in for a CGContext), in a user space with y down.
//
// Like the phone's context it has a current path (built with moveTo... in the user space current
// at each call; filling, stroking or clipping consumes it), a graphics state saved and restored
// as a whole (transform, clip, fill and stroke colours, line style, alpha, blend mode, shadow,
// interpolation quality), transparency layers and shadows.
//
// Differences worth knowing:
// - arc() takes the direction as seen on a y-down screen (the bezier-path convention). Code
//   written for CGContextAddArc in a view's context passes the opposite direction.
// - Shadow offset and blur are in the canvas's base space (the user space when the canvas was
//   made, e.g. points for an image context) and do not follow later transforms. The blur is
//   drawn as a Gaussian of standard deviation blur / 2 (three box passes).
// - Blend modes are bounded by the shape drawn: outside it the destination is kept, as on the
//   phone. With a shadow, shape and shadow are composited together with the blend mode.
// - Invalid input (non-finite numbers, a transform that collapses the plane) never breaks the
//   Cairo context: the call is ignored, or nothing is drawn until the matching restore().

#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Path.h"

#include <functional>
#include <optional>
#include <vector>

typedef struct _cairo cairo_t;

namespace gfx {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class Antialias { On, Off };

enum class BlendMode {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    SoftLight,
    HardLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    Clear,
    Copy,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    Xor,
    PlusLighter,
};

/// Which sides of a linear gradient's end points keep their end colour (none: nothing is drawn
/// beyond them).
enum class GradientExtend { None = 0, BeforeStart = 1, AfterEnd = 2, Both = 3 };

struct Gradient {
    std::vector<Color> colors;
    /// One location in [0, 1] per colour, ascending; empty means evenly spread.
    std::vector<double> locations;
};

struct Shadow {
    Size offset;
    double blur = 0;
    Color color = Color(0, 0, 0, 1.0 / 3.0);
};

class Canvas {
public:
    /// Draws through `cr` (a reference is taken). The current transform of `cr` becomes the base
    /// space; its line width is set to 1 like a fresh phone context.
    explicit Canvas(cairo_t* cr);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    /// The Cairo context, for libraries that draw through Cairo themselves. Prefer drawCustom()
    /// so that alpha, blend mode and shadow apply.
    cairo_t* cairo() const { return m_cr; }

    // Graphics state.
    void save();
    /// Restores the state of the matching save(); an unmatched call is ignored.
    void restore();

    // Transform of the user space (each step applies to later drawing, before the old transform).
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double angle);
    void concat(const AffineTransform& t);
    /// User space to device pixels.
    AffineTransform currentTransform() const;
    /// The transform when the canvas was made (user space of "no transform" for this canvas).
    AffineTransform baseTransform() const { return m_base; }

    // The current path.
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    void quadTo(Point control, Point end);
    void arc(Point center, double radius, double startAngle, double endAngle,
             ArcDirection direction);
    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, double cornerRadius);
    void addEllipse(const Rect& r);
    void addPath(const Path& path);
    void closePath();
    bool isPathEmpty() const;
    std::optional<Point> currentPoint() const;
    bool pathContains(Point p, FillRule rule = FillRule::NonZero) const;

    // Style.
    void setFillColor(const Color& color) { m_state.fill = color; }
    void setStrokeColor(const Color& color) { m_state.stroke = color; }
    Color fillColor() const { return m_state.fill; }
    Color strokeColor() const { return m_state.stroke; }
    void setLineWidth(double width);
    double lineWidth() const;
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    /// Dash lengths alternate on and off, starting `phase` into the pattern; an empty list (or
    /// one with negative or only zero lengths) draws solid lines.
    void setLineDash(double phase, const std::vector<double>& lengths);
    /// Multiplies everything drawn (clamped to [0, 1]).
    void setAlpha(double alpha);
    double alpha() const { return m_state.alpha; }
    void setBlendMode(BlendMode mode) { m_state.blend = mode; }
    BlendMode blendMode() const { return m_state.blend; }
    /// A shadow under everything drawn next; a colour with zero alpha switches it off.
    void setShadow(Size offset, double blur, const Color& color);
    /// A shadow in the default colour (black at one third alpha).
    void setShadow(Size offset, double blur);
    void clearShadow() { m_state.shadow.reset(); }
    std::optional<Shadow> shadow() const { return m_state.shadow; }
    void setInterpolationQuality(InterpolationQuality quality) { m_state.interpolation = quality; }
    InterpolationQuality interpolationQuality() const { return m_state.interpolation; }
    void setAntialias(Antialias antialias);

    // Painting. Painting the current path consumes it; the shape helpers keep it.
    void fillPath(FillRule rule = FillRule::NonZero);
    void strokePath();
    /// Fills, then strokes the same path (one shadow each, like the phone).
    void fillAndStrokePath(FillRule rule = FillRule::NonZero);
    void fill(const Path& path, FillRule rule = FillRule::NonZero);
    void stroke(const Path& path);
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);
    /// Makes the rectangle transparent (black in opaque contexts), whatever the blend mode,
    /// alpha and shadow.
    void clearRect(const Rect& r);
    /// Paints the clip area with a linear gradient from `start` to `end`.
    void drawLinearGradient(const Gradient& gradient, Point start, Point end,
                            GradientExtend extend = GradientExtend::None);
    /// Draws the upright image stretched into `rect`, sampled with the interpolation quality.
    void drawImage(const Image& image, const Rect& rect);
    /// Draws the image at its point size with its top-left corner at `origin`.
    void drawImage(const Image& image, Point origin);
    /// Fills `rect` with the fill colour where the image (stretched into it) is opaque: the
    /// image's alpha is the mask (how template images are tinted).
    void fillMaskedByImage(const Image& image, const Rect& rect);
    /// Draws raw 8-bit RGBA pixels stretched into `rect`.
    void drawRGBA8(std::span<const std::uint8_t> rgba, int width, int height, std::size_t stride,
                   AlphaMode mode, const Rect& rect);
    /// Runs `draw` on the Cairo context (user space as here, operator OVER) and composites what
    /// it drew with the canvas's alpha, blend mode and shadow. The function may be run more than
    /// once (for the shadow) and must leave the context's state as it found it.
    void drawCustom(const std::function<void(cairo_t*)>& draw);

    // Clipping (intersects the current clip; restored by restore()).
    void clip(FillRule rule = FillRule::NonZero);
    void clipToRect(const Rect& r);
    void clipToPath(const Path& path, FillRule rule = FillRule::NonZero);
    /// The clip's bounding box in user space.
    Rect clipBoundingBox() const;

    // Transparency layers: drawing until the matching end is composited as one picture with the
    // alpha, blend mode and shadow current at begin (which are reset inside the layer). The
    // graphics state at begin is restored at the end.
    void beginTransparencyLayer();
    void endTransparencyLayer();

private:
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double alpha = 1;
        BlendMode blend = BlendMode::Normal;
        std::optional<Shadow> shadow;
        InterpolationQuality interpolation = InterpolationQuality::Default;
        /// The transform collapsed the plane: nothing is drawn until restore().
        bool degenerate = false;
    };
    struct Layer {
        State state;
        std::size_t saveDepth;
    };
    using DrawFunction = std::function<void(cairo_t*)>;

    bool skipDrawing() const;
    void applyTransform(const AffineTransform& t);
    void perform(const DrawFunction& draw, const DrawFunction& cover);
    void performWithShadow(const DrawFunction& draw, const Shadow& shadow);
    void performBounded(const DrawFunction& draw, const DrawFunction& cover);
    void drawShapeKeepingPath(const std::function<void()>& buildAndDraw);
    void fillCurrentPath(FillRule rule);
    void strokeCurrentPath();
    void drawImageSurface(cairo_surface_t* surface, int width, int height, Orientation orientation,
                          const Rect& rect, bool asMask);
    void warnInvalid(const char* what);

    cairo_t* m_cr = nullptr;
    AffineTransform m_base;
    State m_state;
    std::vector<State> m_saved;
    std::vector<Layer> m_layers;
    bool m_warned = false;
};

} // namespace gfx
