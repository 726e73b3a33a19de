/*
 * Estimates what SVG path data and point lists cost to draw, in one pass over their text and
 * without building a path. A PathScanner splits the text into numbers, arc flags and command
 * letters. ofPathData and ofPoints walk those tokens and keep the current point, and they hand
 * each stretch of a control polygon to travel(). travel() grows the length, the travel along each
 * axis and, through include(), the bounding box; curves and arcs also add to curveRoots. Reading
 * stops at the first token that does not fit, and whatever was measured up to there is returned.
 */
#include "platform/svg/PathMeasure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace svg {

namespace {

/// Reads the numbers and flags of SVG path data and point lists (comma-whitespace separated,
/// "1.5.5" being two numbers, "-1-2" too).
class PathScanner {
public:
    // The scanner only borrows the text: the characters it views must outlive it.
    explicit PathScanner(std::string_view text) : m_text(text) {}

    // Separators are skipped first, so trailing spaces and commas count as the end of the data.
    bool atEnd() {
        skipSeparators();
        return m_at >= m_text.size();
    }
    /// The next command letter, if one comes next.
    bool command(char& letter) {
        // 'e' and 'E' are refused as commands, since in this grammar they belong to a number's
        // exponent.
        skipSeparators();
        if (m_at < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[m_at])) &&
            m_text[m_at] != 'e' && m_text[m_at] != 'E') {
            letter = m_text[m_at++];
            return true;
        }
        return false;
    }
    // Reads an optional sign, then digits with at most one dot. A second dot ends the number, so
    // "1.5.5" gives 1.5 then .5, and a sign starts the next number, so "-1-2" gives -1 then -2.
    bool number(double& value) {
        skipSeparators();
        std::size_t end = m_at;
        if (end < m_text.size() && (m_text[end] == '+' || m_text[end] == '-')) {
            ++end;
        }
        const std::size_t digitsStart = end;
        bool dot = false;
        while (end < m_text.size() && (std::isdigit(static_cast<unsigned char>(m_text[end])) ||
                                       (!dot && m_text[end] == '.'))) {
            dot = dot || m_text[end] == '.';
            ++end;
        }
        // With no digit (an empty token, a lone sign or a lone dot) nothing is consumed and false
        // tells the caller to stop.
        if (end == digitsStart || (end == digitsStart + 1 && m_text[digitsStart] == '.')) {
            return false;
        }
        if (end < m_text.size() && (m_text[end] == 'e' || m_text[end] == 'E')) {
            std::size_t exponent = end + 1;
            if (exponent < m_text.size() && (m_text[exponent] == '+' || m_text[exponent] == '-')) {
                ++exponent;
            }
            // The exponent is taken only when a digit follows the 'e' and its optional sign: "2e5"
            // reads as 200000, while "2em" reads as 2 and leaves "em" in the text.
            if (exponent < m_text.size() &&
                std::isdigit(static_cast<unsigned char>(m_text[exponent]))) {
                end = exponent;
                while (end < m_text.size() &&
                       std::isdigit(static_cast<unsigned char>(m_text[end]))) {
                    ++end;
                }
            }
        }
        // strtod gets a NUL-terminated copy because a string_view need not end in NUL; the copy
        // holds exactly the characters checked above.
        const std::string token(m_text.substr(m_at, end - m_at));
        value = std::strtod(token.c_str(), nullptr);
        m_at = end;
        return true;
    }
    /// An arc flag: a single 0 or 1, which needs no separator after it.
    bool flag(double& value) {
        skipSeparators();
        // Example: in the arc "a5 5 0 115 5", after the radii and the rotation the flags are read
        // as 1 and 1 from "11", and "5 5" is the end point.
        if (m_at < m_text.size() && (m_text[m_at] == '0' || m_text[m_at] == '1')) {
            value = m_text[m_at++] == '1' ? 1 : 0;
            return true;
        }
        return false;
    }

private:
    void skipSeparators() {
        // Any run of white space and commas counts as one separator, so ",," between numbers is
        // accepted.
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' ||
                m_text[m_at] == '\r' || m_text[m_at] == '\f' || m_text[m_at] == ',')) {
            ++m_at;
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

struct PathPoint {
    double x = 0;
    double y = 0;
};

double distance(PathPoint a, PathPoint b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

/// The perimeter of the arc's ellipse, with the radii grown as the path rules say when they
/// cannot reach from one end to the other: the arc is never longer.
double arcBound(PathPoint from, PathPoint to, double rx, double ry, double degrees) {
    // The radii are made positive before the zero test. A zero radius makes the arc a straight
    // line, so the chord is its length.
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        return distance(from, to);
    }
    const double angle = degrees * std::numbers::pi / 180;
    const double dx = (from.x - to.x) / 2;
    const double dy = (from.y - to.y) / 2;
    // These lines rotate the half chord into the ellipse's frame. A lambda above 1 means the radii
    // cannot span the chord, and both are scaled up by sqrt(lambda).
    const double x1 = std::cos(angle) * dx + std::sin(angle) * dy;
    const double y1 = -std::sin(angle) * dx + std::cos(angle) * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    const double grow = lambda > 1 ? std::sqrt(lambda) : 1;
    // The circle of the larger radius encloses the ellipse, so its circumference bounds the arc.
    // Example: from (0,0) to (10,0) with rx = ry = 1, x1 = -5, lambda = 25 and grow = 5, so the
    // bound is 2π·5 ≈ 31.4; the half circle drawn is 5π ≈ 15.7.
    return 2 * std::numbers::pi * std::max(rx, ry) * grow;
}

/// Adds one stretch of the control polygon.
void travel(PathMeasure& measure, PathPoint from, PathPoint to) {
    // Only the end point goes into the box: the start is already in it from the previous stretch
    // or the move.
    measure.length += distance(from, to);
    measure.travelX += std::abs(to.x - from.x);
    measure.travelY += std::abs(to.y - from.y);
    measure.include(to.x, to.y);
}

} // namespace

void PathMeasure::include(double x, double y) {
    // The first point resets the box, and it is recognised by every field still being zero. After
    // that the box only grows. A first point at the origin leaves the zero box, which is the same
    // result.
    if (vertices == 0 && length == 0 && left == 0 && right == 0 && top == 0 && bottom == 0) {
        left = right = x;
        top = bottom = y;
        return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
}

double PathMeasure::edgesPerLine() const {
    // A vertical scan line across the box meets about travelX / width edges. Example: a 10 by 10
    // square travels 20 across, so a vertical line meets 2 edges, its top and bottom. The larger
    // ratio of the two axes is kept, and a box with no width and no height gives 0.
    const double width = right - left;
    const double height = bottom - top;
    double across = 0;
    if (width > 0) {
        across = std::max(across, travelX / width);
    }
    if (height > 0) {
        across = std::max(across, travelY / height);
    }
    // An overflowed coordinate can make a ratio infinite; the vertex count is then the bound.
    if (!std::isfinite(across)) {
        return vertices;
    }
    return std::min(across, vertices);
}

PathMeasure PathMeasure::ofPathData(std::string_view data) {
    PathMeasure measure;
    PathScanner scanner(data);
    PathPoint current;
    PathPoint start;
    char command = 0;
    // Each pass reads one segment: a new command letter, or more numbers that repeat the command
    // in force.
    while (!scanner.atEnd()) {
        char letter = 0;
        if (scanner.command(letter)) {
            // Only the first command is checked, because vertices stays 0 until the first move
            // adds one.
            if (measure.vertices == 0 && letter != 'M' && letter != 'm') {
                break; // path data must start with a move
            }
            command = letter;
        } else if (command == 0) {
            break;
        }
        const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
        // Relative coordinates are offset from `current`, which stays at the segment's start until
        // after the switch. Every control point of a relative curve is therefore taken from the
        // same start.
        const auto point = [&](PathPoint& p) {
            double x = 0;
            double y = 0;
            if (!scanner.number(x) || !scanner.number(y)) {
                return false;
            }
            p = relative ? PathPoint{current.x + x, current.y + y} : PathPoint{x, y};
            return true;
        };
        PathPoint next;
        switch (std::toupper(static_cast<unsigned char>(command))) {
        case 'M':
            if (!point(next)) {
                return measure;
            }
            measure.include(next.x, next.y);
            current = start = next;
            measure.vertices += 1;
            command = relative ? 'l' : 'L'; // further pairs are lines
            // continue skips the `current = next` below, since the move has set the current point
            // already.
            continue;
        case 'L':
        case 'T':
            if (!point(next)) {
                return measure;
            }
            travel(measure, current, next);
            measure.vertices +=
                std::toupper(static_cast<unsigned char>(command)) == 'L' ? 1 : kCurveVertices;
            if (std::toupper(static_cast<unsigned char>(command)) == 'T') {
                measure.curveRoots += std::sqrt(distance(current, next));
            }
            break;
        case 'H':
        case 'V': {
            double value = 0;
            if (!scanner.number(value)) {
                return measure;
            }
            // H and V keep the other coordinate of the current point.
            next = current;
            double& axis =
                std::toupper(static_cast<unsigned char>(command)) == 'H' ? next.x : next.y;
            axis = relative ? axis + value : value;
            travel(measure, current, next);
            measure.vertices += 1;
            break;
        }
        case 'C':
        case 'S':
        case 'Q': {
            // C takes two control points and an end point; S and Q take one control point and an
            // end point.
            const int points = std::toupper(static_cast<unsigned char>(command)) == 'C' ? 3 : 2;
            PathPoint last = current;
            const double before = measure.length;
            for (int i = 0; i < points; ++i) {
                if (!point(next)) {
                    return measure;
                }
                travel(measure, last, next);
                last = next;
            }
            measure.vertices += kCurveVertices;
            // The curve size is the square root of the control polygon's length. Example: Q from
            // (0,0) via (10,0) to (10,10) adds 20 to length and sqrt(20) ≈ 4.47 to curveRoots.
            measure.curveRoots += std::sqrt(measure.length - before);
            break;
        }
        case 'A': {
            double rx = 0;
            double ry = 0;
            double rotation = 0;
            double large = 0;
            double sweep = 0;
            // A missing radius, rotation, flag or end point ends the measure before the arc is
            // counted.
            if (!scanner.number(rx) || !scanner.number(ry) || !scanner.number(rotation) ||
                !scanner.flag(large) || !scanner.flag(sweep) || !point(next)) {
                return measure;
            }
            const double arc = arcBound(current, next, rx, ry, rotation);
            const double before = measure.length;
            // travel() runs for the bounding box and the chord's travel only; its length is then
            // replaced by the arc bound.
            travel(measure, current, next);
            // The arc may bulge anywhere on its ellipse: its whole length counts both ways.
            measure.length = before + arc;
            measure.travelX += arc;
            measure.travelY += arc;
            measure.vertices += kArcVertices;
            // Twice the square root of the bound equals four quarter-length curves: 4·sqrt(arc/4)
            // = 2·sqrt(arc).
            measure.curveRoots += 2 * std::sqrt(arc);
            break;
        }
        case 'Z':
            // Z draws the closing edge back to the subpath's start, which then becomes the current
            // point.
            travel(measure, current, start);
            measure.vertices += 1;
            next = start;
            command = 0; // numbers after a close path are an error
            break;
        // An unknown command letter ends the measure, just as a malformed number does.
        default:
            return measure;
        }
        current = next;
    }
    return measure;
}

PathMeasure PathMeasure::ofPoints(std::string_view points, bool closed) {
    PathMeasure measure;
    PathScanner scanner(points);
    PathPoint first;
    PathPoint current;
    double x = 0;
    double y = 0;
    // Coordinates are absolute pairs. Reading stops at the first pair that cannot be completed, so
    // an odd trailing number is ignored.
    while (scanner.number(x) && scanner.number(y)) {
        const PathPoint next{x, y};
        // The first point only sets the box; each later point adds an edge.
        if (measure.vertices == 0) {
            first = next;
            measure.include(x, y);
        } else {
            travel(measure, current, next);
        }
        current = next;
        measure.vertices += 1;
    }
    // A polygon's closing edge adds length and travel but no vertex; a single point has no edge to
    // close.
    if (closed && measure.vertices > 1) {
        travel(measure, current, first);
    }
    return measure;
}

} // namespace svg
