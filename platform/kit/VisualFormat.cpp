/*
 * Parses a visual layout format string ("H:" or "V:", optional superview bars, bracketed views
 * with size predicates, and dash-separated spacings) into layout constraints along one axis. A
 * single-use Parser walks the text with a position index, skipping whitespace before every token,
 * and appends constraints to its output as each view and connection is read. Every parsing method
 * returns an empty optional or false after recording a message through fail(), and run() turns the
 * first such message into an error carrying the position. VisualFormat::parse returns constraints
 * or that error, while constraints() logs the error and returns nothing.
 */
#include "platform/kit/VisualFormat.h"

#include "platform/base/Log.h"
#include "platform/kit/View.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace kit {

namespace {

// Log category under which constraints() reports a parse error.
constexpr const char* kVisualFormatLog = "kit.layout";

// One parsed term "relation? (number | metric | view) (@priority)?"; the defaults (Equal, constant
// 0, required) make Predicate{} mean a flush, zero spacing.
struct Predicate {
    Relation relation = Relation::Equal;
    double constant = 0;
    std::shared_ptr<View> view; // set for "[b(==a)]"
    double priority = Strength::kRequired;
};

// Used once per format string: m_pos only moves forward, m_out collects the constraints, and
// m_error keeps the first failure.
class Parser {
public:
    Parser(std::string_view format, const VisualFormat::Metrics& metrics,
           const VisualFormat::Views& views)
        : m_text(format), m_metrics(metrics), m_views(views) {}

    VisualFormat::Result run() {
        VisualFormat::Result result;
        if (!parseAll()) {
            // The position is where parsing stopped; for "[x]" with no view x it reads "at 2 in
            // \"[x]\": unknown view \"x\"", since '[' and the identifier were consumed.
            result.error =
                "at " + std::to_string(m_pos) + " in \"" + std::string(m_text) + "\": " + m_error;
            return result;
        }
        result.constraints = std::move(m_out);
        return result;
    }

private:
    // Keeps only the first message, so a caller's more general failure never hides the specific
    // one; returning false lets callers write "return fail(...)".
    bool fail(std::string message) {
        if (m_error.empty()) {
            m_error = std::move(message);
        }
        return false;
    }
    void skipSpaces() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
    }
    // Because peek, accept, atEnd and identifier all skip whitespace first, spaces are allowed
    // between any two tokens.
    bool peek(char c) {
        skipSpaces();
        return m_pos < m_text.size() && m_text[m_pos] == c;
    }
    bool accept(char c) {
        if (peek(c)) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool atEnd() {
        skipSpaces();
        return m_pos >= m_text.size();
    }
    // May return an empty view; digits count as identifier characters, so "20" is read whole here,
    // which predicate() relies on when it rewinds.
    std::string_view identifier() {
        skipSpaces();
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_')) {
            ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }
    // std::from_chars is locale-independent and rejects a leading '+'; on failure m_pos is left
    // unchanged.
    std::optional<double> number() {
        skipSpaces();
        const char* begin = m_text.data() + m_pos;
        const char* end = m_text.data() + m_text.size();
        double value = 0;
        const auto [ptr, ec] = std::from_chars(begin, end, value);
        if (ec != std::errc() || ptr == begin) {
            return std::nullopt;
        }
        m_pos += static_cast<std::size_t>(ptr - begin);
        return value;
    }
    /// A number or a metric name.
    std::optional<double> value() {
        skipSpaces();
        // A leading '-' or '.' goes to the number path, so "-8" is a negative constant; metric
        // names cannot start with these characters.
        if (m_pos < m_text.size() && (std::isdigit(static_cast<unsigned char>(m_text[m_pos])) ||
                                      m_text[m_pos] == '-' || m_text[m_pos] == '.')) {
            if (auto n = number()) {
                return n;
            }
            fail("expected a number");
            return std::nullopt;
        }
        const auto name = identifier();
        if (name.empty()) {
            fail("expected a number or a metric name");
            return std::nullopt;
        }
        const auto it = m_metrics.find(name);
        if (it == m_metrics.end()) {
            fail("unknown metric \"" + std::string(name) + "\"");
            return std::nullopt;
        }
        return it->second;
    }

    /// relation? (number | metric | view) (@priority)?
    std::optional<Predicate> predicate(bool allowView) {
        Predicate p;
        skipSpaces();
        const auto rest = m_text.substr(m_pos);
        if (rest.starts_with("==")) {
            m_pos += 2;
        } else if (rest.starts_with("<=")) {
            p.relation = Relation::LessOrEqual;
            m_pos += 2;
        } else if (rest.starts_with(">=")) {
            p.relation = Relation::GreaterOrEqual;
            m_pos += 2;
        }
        skipSpaces();
        const std::size_t mark = m_pos;
        const auto name = identifier();
        // A name that does not start with a digit and is not a metric is taken as a view: "(==a)"
        // sets p.view to a, while "(>=20)" reads "20" as an identifier, rewinds to mark and parses
        // it as a number. A metric wins over a view of the same name.
        if (!name.empty() && !std::isdigit(static_cast<unsigned char>(name.front())) &&
            m_metrics.find(name) == m_metrics.end()) {
            const auto it = m_views.find(name);
            if (!allowView || it == m_views.end()) {
                fail((allowView ? "unknown view or metric \"" : "unknown metric \"") +
                     std::string(name) + "\"");
                return std::nullopt;
            }
            p.view = it->second;
        } else {
            m_pos = mark;
            const auto v = value();
            if (!v) {
                return std::nullopt;
            }
            p.constant = *v;
        }
        // "(>=50@750)" gives GreaterOrEqual, constant 50, priority 750; the priority may also be a
        // metric name, and Strength::isValid bounds it.
        if (accept('@')) {
            const auto priority = value();
            if (!priority) {
                return std::nullopt;
            }
            if (!Strength::isValid(*priority)) {
                fail("priority outside (0, 1000]");
                return std::nullopt;
            }
            p.priority = *priority;
        }
        return p;
    }

    /// "(p, p...)" or a bare number or metric.
    std::optional<std::vector<Predicate>> predicateList(bool allowView) {
        std::vector<Predicate> list;
        if (accept('(')) {
            do {
                auto p = predicate(allowView);
                if (!p) {
                    return std::nullopt;
                }
                list.push_back(std::move(*p));
            } while (accept(','));
            if (!accept(')')) {
                fail("expected ')'");
                return std::nullopt;
            }
            return list;
        }
        // The bare form never allows a view; it is reached only from connection(), because
        // viewItem() calls predicateList only after seeing '('.
        auto p = predicate(false);
        if (!p) {
            return std::nullopt;
        }
        list.push_back(std::move(*p));
        return list;
    }

    struct Connection {
        std::vector<Predicate> spacings;
        /// A bare "-": the standard spacing, which depends on what follows.
        bool standard = false;
    };

    /// After "|" or "]": nothing ("flush", 0), "-" (standard) or "-(predicates)-".
    std::optional<Connection> connection() {
        // No dash means the two items touch: "[a][b]" or "|[a]" yields one Equal, required spacing
        // of 0.
        if (!accept('-')) {
            return Connection{{Predicate{}}, false};
        }
        // A lone '-' directly before '[' or '|' is the standard spacing, whose value spacingsOf
        // picks once it is known whether a superview edge is involved.
        if (peek('[') || peek('|')) {
            return Connection{{}, true};
        }
        auto list = predicateList(false);
        if (!list) {
            return std::nullopt;
        }
        // A spacing such as "-20-" or "-(>=8)-" must be closed by a second dash.
        if (!accept('-')) {
            fail("expected '-' after a spacing");
            return std::nullopt;
        }
        return Connection{std::move(*list), false};
    }

    // Expands a standard connection into one Equal, required predicate; callers pass
    // kStandardSuperviewSpacing at a bar and kStandardSpacing between two views.
    static std::vector<Predicate> spacingsOf(const Connection& connection, double standard) {
        if (!connection.standard) {
            return connection.spacings;
        }
        Predicate p;
        p.constant = standard;
        return {p};
    }

    struct Item {
        std::shared_ptr<View> view;
        std::vector<Predicate> sizes;
    };

    // A name mapped to a null view is rejected the same way as a missing name.
    std::optional<Item> viewItem() {
        if (!accept('[')) {
            fail("expected '['");
            return std::nullopt;
        }
        const auto name = identifier();
        const auto it = m_views.find(name);
        if (name.empty() || it == m_views.end() || !it->second) {
            fail("unknown view \"" + std::string(name) + "\"");
            return std::nullopt;
        }
        Item item{it->second, {}};
        // Size predicates exist only in parentheses, and only there may they name another view.
        if (peek('(')) {
            auto list = predicateList(true);
            if (!list) {
                return std::nullopt;
            }
            item.sizes = std::move(*list);
        }
        if (!accept(']')) {
            fail("expected ']'");
            return std::nullopt;
        }
        return item;
    }

    bool parseAll() {
        skipSpaces();
        const auto rest = m_text.substr(m_pos);
        // Without a prefix the format is horizontal.
        if (rest.starts_with("H:")) {
            m_pos += 2;
        } else if (rest.starts_with("V:")) {
            m_horizontal = false;
            m_pos += 2;
        }
        const LayoutAttribute lead = m_horizontal ? LayoutAttribute::Leading : LayoutAttribute::Top;
        const LayoutAttribute trail =
            m_horizontal ? LayoutAttribute::Trailing : LayoutAttribute::Bottom;
        const LayoutAttribute size =
            m_horizontal ? LayoutAttribute::Width : LayoutAttribute::Height;

        // pending holds the connection read before the next view; fromSuperview tells whether it
        // starts at a leading '|'.
        std::optional<Connection> pending;
        bool fromSuperview = false;
        if (accept('|')) {
            pending = connection();
            if (!pending) {
                return false;
            }
            fromSuperview = true;
        }
        std::shared_ptr<View> previous;
        while (true) {
            const auto item = viewItem();
            if (!item) {
                return false;
            }
            const auto& view = item->view;
            if (pending) {
                // The first view after '|' is spaced from its superview's leading edge, and every
                // later view from the previous view's trailing edge.
                const auto other = fromSuperview ? view->superview() : previous;
                if (!other) {
                    return fail("'|' used for a view without a superview");
                }
                const double standard = fromSuperview ? VisualFormat::kStandardSuperviewSpacing
                                                      : VisualFormat::kStandardSpacing;
                // "|-20-[a]-8-[b]" yields a.leading == super.leading + 20 and b.leading ==
                // a.trailing + 8; a parenthesized list yields one constraint per predicate.
                for (const auto& p : spacingsOf(*pending, standard)) {
                    m_out.push_back(LayoutConstraint::make(view, lead, p.relation, other,
                                                           fromSuperview ? lead : trail, 1,
                                                           p.constant, p.priority));
                }
            }
            // "[a(>=50,<=200)]" yields a.width >= 50 and a.width <= 200 against no attribute, and
            // "[b(==a)]" yields b.width == a.width.
            for (const auto& p : item->sizes) {
                m_out.push_back(LayoutConstraint::make(
                    view, size, p.relation, p.view, p.view ? size : LayoutAttribute::NotAnAttribute,
                    1, p.constant, p.priority));
            }
            previous = view;
            // Ending without a bar leaves the last view's trailing edge unconstrained.
            if (atEnd()) {
                return true;
            }
            if (accept('|')) {
                return trailingSuperview(previous, Predicate{}, trail) && expectEnd();
            }
            pending = connection();
            if (!pending) {
                return false;
            }
            fromSuperview = false;
            // The superview is the first item, so "-(>=20)-|" reads super.trailing >=
            // view.trailing + 20, keeping the spacing positive inward.
            if (accept('|')) {
                for (const auto& p :
                     spacingsOf(*pending, VisualFormat::kStandardSuperviewSpacing)) {
                    if (!trailingSuperview(previous, p, trail)) {
                        return false;
                    }
                }
                return expectEnd();
            }
            // After a connection that is not followed by a bar, another view must come.
            if (!peek('[')) {
                return fail("expected '[' or '|'");
            }
        }
    }

    bool trailingSuperview(const std::shared_ptr<View>& view, const Predicate& p,
                           LayoutAttribute trail) {
        // This is checked for the last view itself, even when the leading bar was checked against
        // the first one.
        const auto super = view->superview();
        if (!super) {
            return fail("'|' used for a view without a superview");
        }
        m_out.push_back(LayoutConstraint::make(super, trail, p.relation, view, trail, 1, p.constant,
                                               p.priority));
        return true;
    }

    // Nothing but whitespace may follow a trailing bar.
    bool expectEnd() { return atEnd() || fail("unexpected text after '|'"); }

    std::string_view m_text;
    const VisualFormat::Metrics& m_metrics;
    const VisualFormat::Views& m_views;
    std::size_t m_pos = 0;
    bool m_horizontal = true;
    std::string m_error;
    std::vector<std::shared_ptr<LayoutConstraint>> m_out;
};

} // namespace

VisualFormat::Result VisualFormat::parse(std::string_view format, const Metrics& metrics,
                                         const Views& views) {
    return Parser(format, metrics, views).run();
}

std::vector<std::shared_ptr<LayoutConstraint>>
VisualFormat::constraints(std::string_view format, const Metrics& metrics, const Views& views) {
    auto result = parse(format, metrics, views);
    // On any error the constraints already built are dropped, so callers never get a partial
    // layout.
    if (!result.error.empty()) {
        base::Log::error(kVisualFormatLog, "visual format " + result.error);
        return {};
    }
    return std::move(result.constraints);
}

} // namespace kit
