/*
 * Builds recipes and renders them to float pixels. applying() checks an operation, works out the
 * extent it leaves and appends both to a copy. render() checks the region and hands it to
 * evaluate(), which recurses from the last operation back to the source. Each step asks its input
 * only for the rectangle it needs: wider for a blur, pulled inside the input for a clamp, narrowed
 * for a crop. m_extents stays one entry longer than m_operations, so m_extents[i] is the input of
 * operation i and m_extents[i + 1] its output. An empty buffer coming back from an input is passed
 * straight up unchanged.
 */
#include "platform/imaging/Recipe.h"

#include "platform/base/Log.h"
#include "platform/imaging/Blur.h"
#include "platform/imaging/ColorFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

namespace imaging {

namespace {

// Floats per pixel; every pixel offset into a row below is multiplied by it.
constexpr std::size_t kChannels = PixelBuffer::kChannels;

bool finite(float v) {
    return std::isfinite(v);
}

// Why an operation cannot be used, or nullptr when it can.
const char* unusable(const Operation& operation) {
    // Each alternative's numeric parameters are checked for NaN and infinity; a non-null result
    // makes applying() log and drop the operation.
    return std::visit(
        [](const auto& op) -> const char* {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, ColorControls>) {
                return finite(op.contrast) && finite(op.brightness) && finite(op.saturation)
                           ? nullptr
                           : "colour controls with a value that is not finite";
            } else if constexpr (std::is_same_v<T, ColorMatrix>) {
                return std::all_of(op.m.begin(), op.m.end(), finite)
                           ? nullptr
                           : "colour matrix with a value that is not finite";
            } else if constexpr (std::is_same_v<T, Exposure>) {
                return finite(op.ev) ? nullptr : "exposure that is not finite";
            } else if constexpr (std::is_same_v<T, Gamma>) {
                // The power must be strictly positive, so 0 and negative powers are refused along
                // with non-finite ones.
                return finite(op.power) && op.power > 0.0f ? nullptr
                                                           : "gamma power not positive and finite";
            } else if constexpr (std::is_same_v<T, Sepia>) {
                return finite(op.intensity) ? nullptr : "sepia intensity that is not finite";
            } else if constexpr (std::is_same_v<T, Vignette>) {
                return finite(op.intensity) && finite(op.radius) && op.radius >= 0.0f
                           ? nullptr
                           : "vignette with a bad radius or intensity";
            } else if constexpr (std::is_same_v<T, GaussianBlur>) {
                // A finite sigma of zero or below passes here; blurred() and evaluate() treat it
                // as no blur at all.
                return std::isfinite(op.sigma) ? nullptr : "blur radius that is not finite";
            } else if constexpr (std::is_same_v<T, Crop>) {
                return op.rect.isValid() ? nullptr : "crop rectangle out of range";
            } else {
                return nullptr;
            }
        },
        operation);
}

// A clamp repeats edge pixels outward forever, so any non-empty input becomes infinite. A blur
// spreads a finite image by its kernel's reach on each side.
Extent extentAfter(const Extent& input, const Operation& operation) {
    if (const auto* crop = std::get_if<Crop>(&operation)) {
        return input.intersected(crop->rect);
    }
    if (std::holds_alternative<AffineClamp>(operation)) {
        return input.isEmpty() ? input : Extent::infinite();
    }
    if (const auto* blur = std::get_if<GaussianBlur>(&operation)) {
        if (input.isInfinite() || input.isEmpty() || !(blur->sigma > 0.0)) {
            return input;
        }
        return Extent(input.rect().expanded(Blur::gaussianReach(blur->sigma)));
    }
    return input;
}

// Copies `source` (covering `sourceRect` in image coordinates) into `target` (covering
// `targetRect`), where the two overlap.
void blit(const PixelBuffer& source, const IntRect& sourceRect, PixelBuffer& target,
          const IntRect& targetRect) {
    // common is in image coordinates; subtracting each rect's origin turns it into row and column
    // offsets within each buffer.
    const IntRect common = sourceRect.intersected(targetRect);
    if (common.isEmpty()) {
        return;
    }
    // A source still in its 8-bit pixels is read from them: its whole float copy is not made.
    if (const std::optional<BytePixels> pixels = source.sourceBytes()) {
        for (int y = common.y; y < common.bottom(); ++y) {
            PixelBuffer::readBytes(*pixels, common.x - sourceRect.x, y - sourceRect.y, common.width,
                                   target.row(y - targetRect.y) +
                                       static_cast<std::size_t>(common.x - targetRect.x) *
                                           kChannels);
        }
        return;
    }
    // On the float path each overlapping row is one contiguous span, copied with a single memcpy.
    const std::size_t bytes = static_cast<std::size_t>(common.width) * kChannels * sizeof(float);
    for (int y = common.y; y < common.bottom(); ++y) {
        const float* from = source.row(y - sourceRect.y) +
                            static_cast<std::size_t>(common.x - sourceRect.x) * kChannels;
        float* to = target.row(y - targetRect.y) +
                    static_cast<std::size_t>(common.x - targetRect.x) * kChannels;
        std::memcpy(to, from, bytes);
    }
}

// Both the rectangle itself and PixelBuffer's size limits must accept it before a buffer of that
// size is asked for.
bool withinCaps(const IntRect& region) {
    return region.isValid() && PixelBuffer::isValidSize(region.width, region.height);
}

} // namespace

// m_extents is never empty, so extent(), which reads back(), is always defined.
Recipe::Recipe() : m_extents{Extent()} {}

Recipe::Recipe(Source source, Extent extent)
    : m_source(std::move(source)), m_extents{std::move(extent)} {}

// A null or empty buffer leaves the source as monostate with an empty extent.
Recipe::Recipe(std::shared_ptr<const PixelBuffer> source) : m_extents{Extent()} {
    if (source != nullptr && !source->isEmpty()) {
        m_extents[0] = Extent(source->bounds());
        m_source = std::move(source);
    }
}

Recipe::Recipe(PixelBuffer source)
    : Recipe(std::make_shared<const PixelBuffer>(std::move(source))) {}

Recipe Recipe::constantColor(Rgba color) {
    return Recipe(Source(color), Extent::infinite());
}

Recipe Recipe::applying(Operation operation) const {
    if (const char* reason = unusable(operation)) {
        base::Log::warning("imaging", std::string("recipe: left out ") + reason);
        return *this;
    }
    // The copy shares the source through the shared_ptr; only the operation and extent vectors
    // grow.
    Recipe next = *this;
    // The extent is computed from the current last extent before the operation is pushed, keeping
    // m_extents one entry ahead.
    next.m_extents.push_back(extentAfter(extent(), operation));
    next.m_operations.push_back(std::move(operation));
    return next;
}

Recipe Recipe::blurred(double sigma) const {
    if (!std::isfinite(sigma)) {
        // A non-finite sigma goes through applying() only so that its refusal is logged; the
        // result equals *this.
        return applying(GaussianBlur{sigma});
    }
    const Extent current = extent();
    if (sigma <= 0.0 || current.isEmpty()) {
        return *this;
    }
    if (current.isInfinite()) {
        return applying(GaussianBlur{sigma});
    }
    // The clamp comes first so the blur reads repeated edge pixels rather than transparent ones
    // beyond the extent. The crop then returns the extent to its size before the blur, e.g. 100 x
    // 100 at the origin stays 100 x 100.
    return clampedToExtent().applying(GaussianBlur{sigma}).croppedTo(current.rect());
}

PixelBuffer Recipe::render() const {
    const Extent whole = extent();
    if (whole.isEmpty()) {
        return {};
    }
    // An infinite extent has no rectangle to size a buffer from, so a region must be given.
    if (whole.isInfinite()) {
        base::Log::warning("imaging", "recipe: cannot render an infinite image without a region");
        return {};
    }
    return render(whole.rect());
}

PixelBuffer Recipe::render(const IntRect& region) const {
    if (region.isEmpty()) {
        return {};
    }
    if (!withinCaps(region)) {
        base::Log::warning("imaging", "recipe: render region of " + std::to_string(region.width) +
                                          " x " + std::to_string(region.height) +
                                          " pixels refused");
        return {};
    }
    return evaluate(m_operations.size(), region);
}

// The pixels of `region` after the first `count` operations. Returns the empty buffer only
// when a buffer could not be allocated.
PixelBuffer Recipe::evaluate(std::size_t count, const IntRect& region) const {
    if (count == 0) {
        return evaluateSource(region);
    }
    const std::size_t index = count - 1;
    const Extent& input = m_extents[index];
    // When the operation's output extent misses the region entirely, a cleared buffer is returned
    // without evaluating anything earlier.
    if (m_extents[count].intersected(region).isEmpty()) {
        return PixelBuffer(region.width, region.height);
    }
    const Operation& operation = m_operations[index];
    if (const auto* crop = std::get_if<Crop>(&operation)) {
        return evaluateCrop(index, *crop, region);
    }
    if (std::holds_alternative<AffineClamp>(operation)) {
        return evaluateClamp(index, region);
    }
    if (const auto* blur = std::get_if<GaussianBlur>(&operation)) {
        // A sigma of zero or below passes the input through.
        if (!(blur->sigma > 0.0)) {
            return evaluate(index, region);
        }
        return evaluateBlur(index, blur->sigma, region);
    }
    if (std::holds_alternative<ColorControls>(operation)) {
        return evaluateControls(index, region);
    }
    // Per-pixel operations take the input's pixels and filter them in place. Only the part of the
    // region where the input has pixels is filtered, given relative to the buffer. Placement
    // passes the region origin and the input extent for filters that depend on position.
    PixelBuffer pixels = evaluate(index, region);
    if (pixels.isEmpty()) {
        return pixels;
    }
    const IntRect area = input.clip(region);
    ColorFilters::apply(pixels,
                        IntRect{area.x - region.x, area.y - region.y, area.width, area.height},
                        operation, ColorFilters::Placement{region.x, region.y, input});
    return pixels;
}

// Colour controls in a row (the adjustment chain's contrast, brightness and filter) run as one
// pass; straight after a buffer source asked for whole, that pass also makes the copy.
PixelBuffer Recipe::evaluateControls(std::size_t index, const IntRect& region) const {
    std::size_t first = index;
    // Walks back over consecutive colour controls. For operations [Crop, Controls, Controls,
    // Controls] with index 3, first becomes 1 and the sequence holds three.
    while (first > 0 && std::holds_alternative<ColorControls>(m_operations[first - 1])) {
        --first;
    }
    std::vector<ColorControls> sequence;
    for (std::size_t i = first; i <= index; ++i) {
        sequence.push_back(std::get<ColorControls>(m_operations[i]));
    }
    // first == 0 means the run starts at the source itself; for the whole buffer, controlled()
    // reads the source and writes the result in one pass.
    if (first == 0) {
        const auto* buffer = std::get_if<std::shared_ptr<const PixelBuffer>>(&m_source);
        if (buffer != nullptr && region == (*buffer)->bounds()) {
            return ColorFilters::controlled(**buffer, sequence);
        }
    }
    // These are the pixels just before the first control in the run.
    PixelBuffer pixels = evaluate(first, region);
    if (pixels.isEmpty()) {
        return pixels;
    }
    // Colour controls keep the extent: every one of them works on the same area.
    const IntRect area = m_extents[first].clip(region);
    ColorFilters::applyControls(
        pixels, IntRect{area.x - region.x, area.y - region.y, area.width, area.height}, sequence);
    return pixels;
}

PixelBuffer Recipe::evaluateSource(const IntRect& region) const {
    if (const auto* color = std::get_if<Rgba>(&m_source)) {
        return PixelBuffer(region.width, region.height, *color);
    }
    const auto* buffer = std::get_if<std::shared_ptr<const PixelBuffer>>(&m_source);
    if (buffer == nullptr) {
        // With no source, the region is transparent.
        return PixelBuffer(region.width, region.height);
    }
    const PixelBuffer& source = **buffer;
    if (region == source.bounds()) {
        // Asked for exactly the source's bounds, the source buffer is returned by copy.
        return source;
    }
    // A region inside the source is copied whole: no need to clear it first.
    PixelBuffer out = source.bounds().contains(region)
                          ? PixelBuffer::uninitialized(region.width, region.height)
                          : PixelBuffer(region.width, region.height);
    // An empty out means the allocation failed, and it is returned as the failure signal.
    if (!out.isEmpty()) {
        blit(source, source.bounds(), out, region);
    }
    return out;
}

const PixelBuffer* Recipe::sourceBuffer() const {
    const auto* buffer = std::get_if<std::shared_ptr<const PixelBuffer>>(&m_source);
    // A non-owning pointer, valid as long as this recipe holds the shared source.
    return buffer == nullptr ? nullptr : buffer->get();
}

PixelBuffer Recipe::evaluateCrop(std::size_t index, const Crop& crop, const IntRect& region) const {
    // Example: crop (0,0,50,50) and region (40,40,20,20) give inside (40,40,10,10). Only those 100
    // pixels are evaluated and copied to the top-left of a cleared 20 x 20 buffer; the rest stays
    // transparent.
    const IntRect inside = region.intersected(crop.rect);
    if (inside == region) {
        return evaluate(index, region);
    }
    PixelBuffer out(region.width, region.height);
    // An empty out is an allocation failure; an empty inside leaves the whole region transparent.
    if (out.isEmpty() || inside.isEmpty()) {
        return out;
    }
    const PixelBuffer pixels = evaluate(index, inside);
    if (pixels.isEmpty()) {
        return pixels;
    }
    blit(pixels, inside, out, region);
    return out;
}

PixelBuffer Recipe::evaluateClamp(std::size_t index, const IntRect& region) const {
    const Extent& input = m_extents[index];
    // An infinite input has no edge to repeat, so the clamp changes nothing.
    if (input.isInfinite()) {
        return evaluate(index, region);
    }
    const IntRect& e = input.rect();
    // Example: input (0,0,100,100) and region (-10,95,30,20) give needed (0,95,20,5): clampX(19) =
    // 19 and clampY(114) = 99.
    const auto clampX = [&](int x) { return std::clamp(x, e.x, e.right() - 1); };
    const auto clampY = [&](int y) { return std::clamp(y, e.y, e.bottom() - 1); };
    const int left = clampX(region.x);
    const int top = clampY(region.y);
    const IntRect needed{left, top, clampX(region.right() - 1) - left + 1,
                         clampY(region.bottom() - 1) - top + 1};
    PixelBuffer pixels = evaluate(index, needed);
    // needed equals region only when the region lies wholly inside the input.
    if (needed == region || pixels.isEmpty()) {
        return pixels;
    }
    // Left uninitialized because the three loops below write every pixel of every row.
    PixelBuffer out = PixelBuffer::uninitialized(region.width, region.height);
    if (out.isEmpty()) {
        return out;
    }
    // Each output row copies the overlapping span and repeats the edge pixels either side.
    const int spanStart = std::max(region.x, e.x);
    const int spanEnd = std::min(region.right(), e.right());
    for (int y = region.y; y < region.bottom(); ++y) {
        // clampY makes rows above and below the input repeat its top and bottom rows.
        const float* from = pixels.row(clampY(y) - needed.y);
        float* to = out.row(y - region.y);
        const float* first = from;
        // When the region reaches past the input, first and last are the input's left and right
        // edge pixels for this row.
        const float* last = from + static_cast<std::size_t>(needed.width - 1) * kChannels;
        int x = region.x;
        // If the region lies wholly left of the input, spanStart is beyond region.right(), and
        // this loop fills the whole row with first.
        for (; x < std::min(spanStart, region.right()); ++x) {
            std::memcpy(to + static_cast<std::size_t>(x - region.x) * kChannels, first,
                        kChannels * sizeof(float));
        }
        if (spanEnd > spanStart) {
            std::memcpy(to + static_cast<std::size_t>(spanStart - region.x) * kChannels,
                        from + static_cast<std::size_t>(spanStart - needed.x) * kChannels,
                        static_cast<std::size_t>(spanEnd - spanStart) * kChannels * sizeof(float));
            x = spanEnd;
        }
        // Taking the max with x covers rows where no span was copied. For a region wholly right of
        // the input this loop fills the entire row with last.
        for (x = std::max(x, spanEnd); x < region.right(); ++x) {
            std::memcpy(to + static_cast<std::size_t>(x - region.x) * kChannels, last,
                        kChannels * sizeof(float));
        }
    }
    return out;
}

PixelBuffer Recipe::evaluateBlur(std::size_t index, double sigma, const IntRect& region) const {
    const int reach = Blur::gaussianReach(sigma);
    // Blur over a clamped finite image, asked for pixels inside that image: the blur's own
    // edge handling repeats the edge pixels just as the clamp does, so blur the unclamped
    // pixels around the region directly.
    if (index >= 1 && std::holds_alternative<AffineClamp>(m_operations[index - 1])) {
        const Extent& clampInput = m_extents[index - 1];
        if (!clampInput.isInfinite() && !clampInput.isEmpty() &&
            clampInput.rect().contains(region)) {
            // needed stays inside the clamp's input, so the clamp itself is never evaluated. Near
            // an edge needed is narrower than the expanded region, and the blur's edge handling
            // supplies the rest.
            const IntRect needed = region.expanded(reach).intersected(clampInput.rect());
            PixelBuffer pixels = evaluate(index - 1, needed);
            if (pixels.isEmpty()) {
                return pixels;
            }
            Blur::gaussian(pixels, sigma);
            // The region's pixels sit at their offset inside needed and are copied out unless the
            // two coincide.
            return needed == region ? std::move(pixels)
                                    : pixels.copyRect({region.x - needed.x, region.y - needed.y,
                                                       region.width, region.height});
        }
    }
    // The input must supply reach pixels on each side, so every output pixel sees the full kernel.
    // Example: a 100 x 100 region with reach 6 needs 112 x 112, and the result is read from (6,
    // 6).
    const IntRect needed = region.expanded(reach);
    // The margin alone can push a region that passed render()'s check over the caps.
    if (!withinCaps(needed)) {
        base::Log::warning("imaging", "recipe: blur region too large");
        return {};
    }
    PixelBuffer pixels = evaluate(index, needed);
    if (pixels.isEmpty()) {
        return pixels;
    }
    Blur::gaussian(pixels, sigma);
    return pixels.copyRect({reach, reach, region.width, region.height});
}

} // namespace imaging
