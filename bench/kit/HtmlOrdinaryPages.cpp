/*
 * Builds the five pages the bench loads: a help page, a wall of photograph cards, and long
 * articles in English, Chinese and Arabic. Each page holds its HTML and a cache of resources keyed
 * by absolute URL: the site's style sheet and generated JPEG photographs. Text comes from small
 * word lists, combined by per-language sentence builders and driven by a seeded splitmix64
 * generator, so the same seed always gives the same page. HtmlOrdinaryMarkup indents and wraps the
 * markup as an editor would. Each page's description recounts its words or Chinese characters from
 * the finished markup.
 */
#include "bench/kit/HtmlOrdinaryPages.h"

#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace htmlbench {
namespace {

/// Where editors wrap the markup of a paragraph.
constexpr std::size_t kHtmlOrdinaryColumns = 100;
// The wall's card count; the wall's description also prints it.
constexpr int kHtmlOrdinaryCards = 30;
// Targets, not exact sizes: an article adds sections until its running count reaches the target,
// so it ends a little past it.
constexpr std::size_t kHtmlOrdinaryArticleWords = 15'000;
constexpr std::size_t kHtmlOrdinaryChineseCharacters = 15'000;
constexpr std::size_t kHtmlOrdinaryArabicWords = 8'000;

/// Deterministic choices (splitmix64): the pages are the same in every run. Each draw is a
/// statement of its own: compilers evaluate a call's arguments (and the operands of `+`) in
/// orders of their own, and GCC and clang builds once wrote different pages.
class HtmlOrdinaryRandom {
public:
    explicit HtmlOrdinaryRandom(std::uint64_t seed) : m_state(seed) {}
    // Each call moves the state by a fixed step and mixes the result, so the nth value depends
    // only on the seed and n.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // `count` must be nonzero. The result lies in [0, count); for example, below(5) gives 0 to 4.
    std::size_t below(std::size_t count) { return static_cast<std::size_t>(next() % count); }
    bool oneIn(std::size_t count) { return below(count) == 0; }
    // Keeps the top 53 bits and scales them by 2^-53, which gives a value in [0, 1) with no
    // rounding.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Takes a single draw; `words` must not be empty.
    std::string_view pick(std::span<const std::string_view> words) {
        return words[below(words.size())];
    }

private:
    std::uint64_t m_state;
};

/// Code points of UTF-8 text (what an editor's column counts).
std::size_t htmlOrdinaryCodePoints(std::string_view text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). A three-byte Chinese
    // character therefore counts 1, and so does a two-byte Arabic letter.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }));
}

/// Whether the UTF-8 sequence at `at` is a Chinese character (CJK Unified Ideographs and
/// Extension A, three bytes each): what a Chinese text's length is counted in.
bool htmlOrdinaryIsHan(std::string_view text, std::size_t at) {
    // Makes sure all three bytes read below are inside `text`.
    if (at + 2 >= text.size()) {
        return false;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    const auto next = static_cast<unsigned char>(text[at + 1]);
    // Only a three-byte lead byte (1110xxxx) passes. Continuation bytes never do, so testing every
    // offset counts each character once.
    if ((lead & 0xF0) != 0xE0) {
        return false;
    }
    // Joins the low 4 bits of the lead byte with 6 bits from each of the two continuation bytes.
    const unsigned codePoint = ((lead & 0x0Fu) << 12) | ((next & 0x3Fu) << 6) |
                               (static_cast<unsigned char>(text[at + 2]) & 0x3Fu);
    return (codePoint >= 0x3400 && codePoint <= 0x4DBF) ||
           (codePoint >= 0x4E00 && codePoint <= 0x9FFF);
}

/// The Chinese characters of `text`.
std::size_t htmlOrdinaryHanCount(std::string_view text) {
    std::size_t count = 0;
    // Tests every byte offset; only the offsets of lead bytes can match.
    for (std::size_t i = 0; i < text.size(); ++i) {
        count += htmlOrdinaryIsHan(text, i) ? 1 : 0;
    }
    return count;
}

/// The text of a page's body as a reader counts it: its words, or when `spaced` is false its
/// Chinese characters.
std::size_t htmlOrdinaryTextAmount(std::string_view html, bool spaced) {
    std::size_t amount = 0;
    bool inTag = false;
    bool inWord = false;
    // Counting starts at "<body", so the title in the head is left out; markup without "<body"
    // counts 0.
    for (std::size_t i = std::min(html.find("<body"), html.size()); i < html.size(); ++i) {
        const auto byte = static_cast<unsigned char>(html[i]);
        // Bytes inside a tag, attributes included, are skipped up to its closing '>'.
        if (inTag) {
            inTag = byte != '>';
        } else if (byte == '<') {
            inTag = true;
        } else if (!spaced) {
            amount += htmlOrdinaryIsHan(html, i) ? 1 : 0;
        } else if (byte == ' ' || byte == '\n') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++amount;
        }
    }
    return amount;
}

/// A photograph as a camera or a site's image pipeline writes it: a sky, hills, houses and
/// foliage, with the detail that makes a JPEG file of ordinary size and decoding cost.
base::Bytes htmlOrdinaryPhoto(int width, int height, std::uint64_t seed) {
    // A generator of its own, so a photograph depends only on its seed and draws nothing from the
    // page's text generator.
    HtmlOrdinaryRandom random(seed);
    gfx::BitmapContext context(width, height, gfx::Opacity::Opaque);
    auto& canvas = context.canvas();
    const double w = width;
    const double h = height;
    const double skyHue = 0.5 + random.unit() * 0.15;
    // The sky is painted in 2-pixel bands: one hue per photograph, with saturation and brightness
    // falling from top to bottom.
    for (int y = 0; y < height; y += 2) {
        const double t = y / h;
        canvas.setFillColor(gfx::Color::fromHSB(skyHue, 0.55 - 0.35 * t, 0.95 - 0.1 * t));
        canvas.fillRect(gfx::Rect(0, y, w, 2));
    }
    canvas.setFillColor(gfx::Color::fromHSB(0.13, 0.35, 1));
    const double sun = h * (0.08 + random.unit() * 0.06);
    canvas.fillEllipse(gfx::Rect(w * (0.1 + random.unit() * 0.7), h * 0.08, sun, sun));
    // Three hill layers with baselines at 45%, 60% and 75% of the height, each darker than the
    // last. They are painted back to front, so nearer hills cover farther ones.
    for (int layer = 0; layer < 3; ++layer) {
        const double base = h * (0.45 + 0.15 * layer);
        canvas.beginPath();
        canvas.moveTo(gfx::Point(0, base));
        // Eight curves across the width, each with a random rise, dip and end height, give a
        // ragged ridge.
        for (int step = 1; step <= 8; ++step) {
            const double x = w * step / 8;
            const double rise = h * 0.15 * random.unit();
            const double dip = h * 0.05 * random.unit();
            const double top = h * 0.08 * random.unit();
            canvas.curveTo(gfx::Point(x - w / 12, base - rise), gfx::Point(x - w / 24, base + dip),
                           gfx::Point(x, base - top));
        }
        // The path closes along the bottom corners, so the fill covers everything below the ridge.
        canvas.lineTo(gfx::Point(w, h));
        canvas.lineTo(gfx::Point(0, h));
        canvas.closePath();
        canvas.setFillColor(gfx::Color::fromHSB(0.22 + 0.06 * layer + random.unit() * 0.05, 0.5,
                                                0.65 - 0.15 * layer));
        canvas.fillPath();
    }
    // Houses with their windows.
    for (int house = 0; house < 6; ++house) {
        // `left` can lie anywhere across the width, so a house can run past the right edge.
        const double left = w * random.unit();
        const double top = h * (0.55 + random.unit() * 0.2);
        const gfx::Rect wall(left, top, w * 0.08, h * (0.12 + random.unit() * 0.1));
        canvas.setFillColor(gfx::Color::fromHSB(random.unit() * 0.12, 0.4, 0.85));
        canvas.fillRect(wall);
        canvas.setFillColor(gfx::Color::fromHSB(0.6, 0.3, 0.3));
        // Windows are 5 x 6 rectangles spaced 9 across and 10 down, with a 4-pixel margin. Only
        // windows that fit entirely inside the wall are drawn.
        for (double y = wall.minY() + 4; y + 6 < wall.maxY(); y += 10) {
            for (double x = wall.minX() + 4; x + 5 < wall.maxX(); x += 9) {
                canvas.fillRect(gfx::Rect(x, y, 5, 6));
            }
        }
    }
    // Foliage, stones and grass: the small detail of a real scene.
    const int specks = width * height / 300;
    for (int i = 0; i < specks; ++i) {
        const double x = w * random.unit();
        const double y = h * (0.45 + 0.55 * random.unit());
        const double size = 2 + 6 * random.unit();
        const double hue = 0.15 + 0.2 * random.unit();
        const double saturation = 0.3 + 0.5 * random.unit();
        const double brightness = 0.25 + 0.6 * random.unit();
        canvas.setFillColor(gfx::Color::fromHSB(hue, saturation, brightness, 0.7));
        canvas.fillEllipse(gfx::Rect(x, y, size, size * (0.5 + random.unit())));
    }
    // Encoded at quality 0.85. A failed encode yields empty bytes, and those are stored as the
    // resource.
    return gfx::encodeJpeg(context.makeImage(), 0.85).valueOr(base::Bytes{});
}

constexpr std::string_view kHtmlOrdinaryEnglishDeterminers[] = {
    "the", "every", "one", "our", "that", "each", "this", "their", "his", "her"};
constexpr std::string_view kHtmlOrdinaryEnglishAdjectives[] = {
    "old",    "bright",   "quiet",   "long",    "small",   "early",    "warm",     "narrow",
    "busy",   "green",    "cold",    "late",    "open",    "wide",     "soft",     "heavy",
    "clear",  "new",      "simple",  "careful", "distant", "familiar", "local",    "public",
    "whole",  "golden",   "patient", "hidden",  "steep",   "wooden",   "crowded",  "grey",
    "silver", "ordinary", "strange", "gentle",  "broken",  "faded",    "northern", "first"};
constexpr std::string_view kHtmlOrdinaryEnglishNouns[] = {
    "harbour",  "street",   "photograph", "camera",   "caption",   "friend",    "market",
    "morning",  "river",    "window",     "bridge",   "garden",    "station",   "evening",
    "village",  "picture",  "neighbour",  "story",    "letter",    "album",     "light",
    "corner",   "festival", "journey",    "city",     "coast",     "family",    "teacher",
    "baker",    "ferry",    "lighthouse", "square",   "library",   "museum",    "orchard",
    "workshop", "painter",  "fisherman",  "postcard", "staircase", "courtyard", "tram",
    "kitchen",  "balcony",  "mountain",   "valley",   "shadow",    "season",    "notebook"};
constexpr std::string_view kHtmlOrdinaryEnglishVerbs[] = {
    "found",   "kept",      "shared",     "crossed",   "painted",      "watched", "opened",
    "carried", "described", "remembered", "printed",   "followed",     "framed",  "collected",
    "noticed", "visited",   "repaired",   "wrote",     "photographed", "lit",     "named",
    "sold",    "climbed",   "measured",   "explained", "borrowed",     "moved",   "cleaned"};
constexpr std::string_view kHtmlOrdinaryEnglishPrepositions[] = {
    "near",  "behind", "across",  "along",  "beside", "after",  "before",
    "under", "above",  "through", "around", "beyond", "inside", "without"};
constexpr std::string_view kHtmlOrdinaryEnglishAdverbs[] = {
    "slowly", "quietly", "together", "again", "carefully", "later", "often", "almost", "finally"};
constexpr std::string_view kHtmlOrdinaryEnglishJoins[] = {"and", "but",      "while", "because",
                                                          "so",  "although", "until", "when"};
constexpr std::string_view kHtmlOrdinaryEnglishOpeners[] = {
    "In the morning,", "After the rain,", "Years later,",  "On Sundays,",
    "By the evening,", "For a while,",    "Every summer,", "At first,",
    "Before the war,", "In those days,",  "Even so,",      "Later that week,"};

/// The words of `phrase` appended one by one.
void htmlOrdinaryAppendWords(std::string_view phrase, std::vector<std::string>& words) {
    // Splits on single spaces, keeping punctuation on its word. For example, "After the rain,"
    // becomes "After", "the", "rain,". An empty phrase adds nothing.
    for (std::size_t start = 0; start < phrase.size();) {
        const std::size_t end = std::min(phrase.find(' ', start), phrase.size());
        words.emplace_back(phrase.substr(start, end - start));
        start = end + 1;
    }
}

std::string htmlOrdinaryCapitalised(std::string_view word) {
    std::string out(word);
    // Only an ASCII lowercase first letter changes; Arabic, Chinese and already-capitalised words
    // come back as they were.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') {
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    }
    return out;
}

// A noun phrase of two or three words: a determiner, an adjective half of the time, then a noun.
void htmlOrdinaryEnglishPhrase(HtmlOrdinaryRandom& random, std::vector<std::string>& words) {
    words.emplace_back(random.pick(kHtmlOrdinaryEnglishDeterminers));
    if (random.oneIn(2)) {
        words.emplace_back(random.pick(kHtmlOrdinaryEnglishAdjectives));
    }
    words.emplace_back(random.pick(kHtmlOrdinaryEnglishNouns));
}

// Builds an optional opener, a noun phrase, an adverb one time in four, a verb and another phrase.
// Half the sentences add a prepositional phrase, and one in three a joined second clause. Each
// word is a separate token.
std::vector<std::string> htmlOrdinaryEnglishSentence(HtmlOrdinaryRandom& random) {
    std::vector<std::string> words;
    if (random.oneIn(5)) {
        htmlOrdinaryAppendWords(random.pick(kHtmlOrdinaryEnglishOpeners), words);
    }
    htmlOrdinaryEnglishPhrase(random, words);
    if (random.oneIn(4)) {
        words.emplace_back(random.pick(kHtmlOrdinaryEnglishAdverbs));
    }
    words.emplace_back(random.pick(kHtmlOrdinaryEnglishVerbs));
    htmlOrdinaryEnglishPhrase(random, words);
    if (random.oneIn(2)) {
        words.emplace_back(random.pick(kHtmlOrdinaryEnglishPrepositions));
        htmlOrdinaryEnglishPhrase(random, words);
    }
    if (random.oneIn(3)) {
        // The comma goes on the last word already written, so it sits before the join word.
        words.back() += ",";
        words.emplace_back(random.pick(kHtmlOrdinaryEnglishJoins));
        htmlOrdinaryEnglishPhrase(random, words);
        words.emplace_back(random.pick(kHtmlOrdinaryEnglishVerbs));
        htmlOrdinaryEnglishPhrase(random, words);
    }
    // Capitalising comes last, so the sentence's first word gets the capital whether it came from
    // an opener or a determiner.
    words.front() = htmlOrdinaryCapitalised(words.front());
    // One sentence in 15 ends with a question mark; the rest end with a full stop.
    words.back() += random.oneIn(15) ? "?" : ".";
    return words;
}

// Headings always take the form "The Adjective Noun", each word capitalised.
std::string htmlOrdinaryEnglishHeading(HtmlOrdinaryRandom& random) {
    const std::string adjective =
        htmlOrdinaryCapitalised(random.pick(kHtmlOrdinaryEnglishAdjectives));
    return "The " + adjective + " " +
           htmlOrdinaryCapitalised(random.pick(kHtmlOrdinaryEnglishNouns));
}

constexpr std::string_view kHtmlOrdinaryArabicVerbs[] = {
    "كتب", "رأى", "صوّر", "حفظ",  "وجد", "زار", "رسم",  "ترك", "جمع",
    "قرأ", "حمل", "فتح", "تذكّر", "وصف", "نشر", "أصلح", "عبر", "أحبّ"};
constexpr std::string_view kHtmlOrdinaryArabicSubjects[] = {
    "الأطفال", "المصوّر", "الجيران", "الطلاب", "الرجل العجوز", "صديقي",  "أخي الصغير", "المسافرون",
    "الصياد",  "الخبّاز", "البائع",  "الشاعر", "الجدّ",         "الكاتب", "المعلّم",     "الرسّام"};
constexpr std::string_view kHtmlOrdinaryArabicObjects[] = {
    "الصورة القديمة", "الرسالة الطويلة", "الكتاب القديم",    "الضوء الذهبي",     "البحر الهادئ",
    "الشارع الواسع",  "الحديقة الخضراء", "الذكريات الجميلة", "القصة القصيرة",    "الألوان الدافئة",
    "البيت الصغير",   "السماء الزرقاء",  "المدينة القديمة",  "الجسر الحجري",     "النافذة المفتوحة",
    "السوق المزدحم",  "الطريق الطويل",   "الزهور البيضاء",   "المصابيح الملونة", "الأشجار العالية"};
constexpr std::string_view kHtmlOrdinaryArabicPlaces[] = {
    "في المساء",   "عند الفجر",      "قرب النهر",        "في السوق القديم", "على شاطئ البحر",
    "بعد المطر",   "في وسط المدينة", "أمام المدرسة",     "خلال العطلة",     "مع العائلة",
    "تحت الأشجار", "فوق التلّ",       "في الصباح الباكر", "بين البيوت",      "على الرصيف"};
constexpr std::string_view kHtmlOrdinaryArabicJoins[] = {"ثم", "و", "لكن", "بينما", "لأن", "حتى"};
constexpr std::string_view kHtmlOrdinaryArabicSayings[] = {
    "قال المصوّر إن كل صورة تحمل قصة لا تُنسى",
    "كانت المدينة هادئة في ذلك اليوم، والناس يمشون ببطء في الشوارع",
    "لا أحد يعرف متى بُني هذا الجسر، لكن الجميع يحبّونه",
    "في كل صيف تعود العائلات إلى القرية لتجتمع من جديد",
    "يقول الجيران إن الضوء هنا يختلف عن أي مكان آخر",
    "كتبنا أسماءنا على ظهر الصور حتى لا ننسى",
    "هذه الصور جزء من ذاكرة الحيّ وتاريخه",
    "عندما ينتهي النهار يبدأ السوق بالحياة"};

// Arabic sentences are built from whole phrases split into words, so their tokens match how the
// markup wraps and how words are counted.
std::vector<std::string> htmlOrdinaryArabicSentence(HtmlOrdinaryRandom& random) {
    std::vector<std::string> words;
    // One sentence in six is a fixed saying, returned with a full stop and no other parts.
    if (random.oneIn(6)) {
        htmlOrdinaryAppendWords(random.pick(kHtmlOrdinaryArabicSayings), words);
        words.back() += ".";
        return words;
    }
    // Verb, subject, object: the order of written Arabic, the verb singular before any subject.
    const auto clause = [&random, &words] {
        htmlOrdinaryAppendWords(random.pick(kHtmlOrdinaryArabicVerbs), words);
        htmlOrdinaryAppendWords(random.pick(kHtmlOrdinaryArabicSubjects), words);
        htmlOrdinaryAppendWords(random.pick(kHtmlOrdinaryArabicObjects), words);
    };
    clause();
    if (random.oneIn(2)) {
        htmlOrdinaryAppendWords(random.pick(kHtmlOrdinaryArabicPlaces), words);
    }
    if (random.oneIn(3)) {
        // The Arabic comma goes on the last word before the join word.
        words.back() += "،";
        htmlOrdinaryAppendWords(random.pick(kHtmlOrdinaryArabicJoins), words);
        clause();
    }
    // The Arabic question mark is used one time in 15, a full stop otherwise.
    words.back() += random.oneIn(15) ? "؟" : ".";
    return words;
}

// Headings take an object phrase followed by a place phrase.
std::string htmlOrdinaryArabicHeading(HtmlOrdinaryRandom& random) {
    const std::string object(random.pick(kHtmlOrdinaryArabicObjects));
    return object + " " + std::string(random.pick(kHtmlOrdinaryArabicPlaces));
}

constexpr std::string_view kHtmlOrdinaryChineseTimes[] = {
    "今天早上", "昨天晚上", "周末的时候",   "去年夏天",   "那天下午",
    "每年春天", "雨停以后", "天刚亮的时候", "冬天的傍晚", "放学以后"};
constexpr std::string_view kHtmlOrdinaryChineseSubjects[] = {
    "我们",   "她",         "他们",         "老王",     "我的朋友",
    "孩子们", "一位摄影师", "邻居家的姐姐", "一位老人", "外婆"};
constexpr std::string_view kHtmlOrdinaryChinesePlaces[] = {
    "老街上", "河边",       "公园里",           "海边的小镇", "山顶上",
    "火车站", "菜市场门口", "学校后面的小路上", "桥下",       "书店里"};
constexpr std::string_view kHtmlOrdinaryChineseVerbs[] = {"拍下了", "看到了", "记录了", "找到了",
                                                          "留下了", "分享了", "画下了", "写下了",
                                                          "收藏了", "想起了"};
constexpr std::string_view kHtmlOrdinaryChineseAdjectives[] = {
    "安静的", "温暖的", "热闹的", "古老的", "明亮的",
    "淡淡的", "金色的", "美丽的", "柔和的", "难忘的"};
constexpr std::string_view kHtmlOrdinaryChineseObjects[] = {"阳光", "街景", "笑容", "晚霞", "树影",
                                                            "灯光", "花朵", "故事", "照片", "风景",
                                                            "小船", "红墙", "雨水"};
constexpr std::string_view kHtmlOrdinaryChineseJoins[] = {"后来", "于是", "同时", "所以"};
constexpr std::string_view kHtmlOrdinaryChineseSayings[] = {
    "每一张照片都有自己的故事。", "光线好的时候，连影子都很好看。", "慢慢走，才能看见这座城市。",
    "我们拍的不是风景，是回忆。", "只要用心看，平常的日子也很美。"};
constexpr std::string_view kHtmlOrdinaryChineseMemories[] = {"小时候", "很多年以前", "第一次来这里",
                                                             "那个夏天"};

// Returns phrases rather than words. The markup joins them without spaces, and the article counts
// their Han characters. Each of the five shapes ends with a full stop or a closing quotation mark.
std::vector<std::string> htmlOrdinaryChineseSentence(HtmlOrdinaryRandom& random) {
    std::vector<std::string> parts;
    const auto add = [&parts](std::string_view part) { parts.emplace_back(part); };
    switch (random.below(5)) {
    case 0:
        add(std::string(random.pick(kHtmlOrdinaryChineseTimes)) + "，");
        add(random.pick(kHtmlOrdinaryChineseSubjects));
        add("在" + std::string(random.pick(kHtmlOrdinaryChinesePlaces)));
        add(random.pick(kHtmlOrdinaryChineseVerbs));
        add(random.pick(kHtmlOrdinaryChineseAdjectives));
        add(std::string(random.pick(kHtmlOrdinaryChineseObjects)) + "。");
        break;
    case 1:
        add(random.pick(kHtmlOrdinaryChineseSubjects));
        add("在" + std::string(random.pick(kHtmlOrdinaryChinesePlaces)));
        add(random.pick(kHtmlOrdinaryChineseVerbs));
        add("很多" + std::string(random.pick(kHtmlOrdinaryChineseObjects)) + "，");
        add(random.pick(kHtmlOrdinaryChineseJoins));
        add(random.pick(kHtmlOrdinaryChineseSubjects));
        add("也" + std::string(random.pick(kHtmlOrdinaryChineseVerbs)));
        add(random.pick(kHtmlOrdinaryChineseAdjectives));
        add(std::string(random.pick(kHtmlOrdinaryChineseObjects)) + "。");
        break;
    case 2:
        // The saying carries its own full stop, so only the closing quotation mark is added.
        add(random.pick(kHtmlOrdinaryChineseSubjects));
        add("说：“");
        add(std::string(random.pick(kHtmlOrdinaryChineseSayings)) + "”");
        break;
    case 3:
        add(random.pick(kHtmlOrdinaryChineseAdjectives));
        add(random.pick(kHtmlOrdinaryChineseObjects));
        add("让" + std::string(random.pick(kHtmlOrdinaryChineseSubjects)));
        add("想起了" + std::string(random.pick(kHtmlOrdinaryChineseMemories)) + "的");
        add(std::string(random.pick(kHtmlOrdinaryChineseObjects)) + "。");
        break;
    default:
        add("虽然" + std::string(random.pick(kHtmlOrdinaryChineseObjects)) + "不多，");
        add("但是" + std::string(random.pick(kHtmlOrdinaryChineseSubjects)));
        add("还是" + std::string(random.pick(kHtmlOrdinaryChineseVerbs)));
        add(random.pick(kHtmlOrdinaryChineseAdjectives));
        add(std::string(random.pick(kHtmlOrdinaryChineseObjects)) + "。");
        break;
    }
    return parts;
}

// Headings take a place, the possessive particle, then an object.
std::string htmlOrdinaryChineseHeading(HtmlOrdinaryRandom& random) {
    const std::string place(random.pick(kHtmlOrdinaryChinesePlaces));
    return place + "的" + std::string(random.pick(kHtmlOrdinaryChineseObjects));
}

/// What an article page is written in: its words, its site's labels, how its text is measured.
struct HtmlOrdinaryLanguage {
    std::string_view lang;
    std::string_view dir;
    /// Words between spaces, markup wrapped at kHtmlOrdinaryColumns; false: Chinese, where a
    /// paragraph is one line of the source and its length is counted in Chinese characters.
    bool spaced = true;
    std::string_view title;
    std::string_view site;
    std::string_view byline;
    std::string_view footer;
    std::string_view fontFamily;
    std::array<std::string_view, 5> nav;
    std::array<std::string_view, 4> tableHead;
    std::array<std::string_view, 6> tablePlaces;
    // Sentence and heading builders as plain function pointers, each drawing from the article's
    // generator.
    std::vector<std::string> (*sentence)(HtmlOrdinaryRandom&);
    std::string (*heading)(HtmlOrdinaryRandom&);
};

// English is spaced and left to right; its nav[4] also labels the footer's link.
const HtmlOrdinaryLanguage kHtmlOrdinaryEnglish{
    "en",
    "ltr",
    true,
    "The harbour, the lighthouse and the people who kept the town's pictures",
    "The Coastal Review",
    "By Martha Ellison &middot; 14 March 2024 &middot; 62 min read",
    "&copy; 2024 The Coastal Review. All rights reserved.",
    R"(-apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif)",
    {"News", "Culture", "Photography", "Travel", "About us"},
    {"Place", "Year", "Pictures", "Notes"},
    {"Harbour", "Old town", "Lighthouse", "Market", "Station", "Orchard"},
    htmlOrdinaryEnglishSentence,
    htmlOrdinaryEnglishHeading};

// Arabic is spaced like English but runs right to left, which the style sheet turns into
// right-aligned text.
const HtmlOrdinaryLanguage kHtmlOrdinaryArabic{
    "ar",
    "rtl",
    true,
    "صور من المدينة القديمة: حكايات الناس والضوء والبحر",
    "مجلة الشاطئ",
    "بقلم سلمى الخطيب &middot; ١٤ مارس ٢٠٢٤",
    "جميع الحقوق محفوظة &copy; ٢٠٢٤ مجلة الشاطئ",
    R"(-apple-system, "Segoe UI", Tahoma, "Noto Sans Arabic", Arial, sans-serif)",
    {"الرئيسية", "أخبار", "ثقافة", "صور", "اتصل بنا"},
    {"الحيّ", "السنة", "عدد الصور", "ملاحظات"},
    {"الميناء", "المدينة القديمة", "المنارة", "السوق", "المحطة", "البستان"},
    htmlOrdinaryArabicSentence,
    htmlOrdinaryArabicHeading};

// Chinese is not spaced: each paragraph is one source line, and its length is counted in Han
// characters.
const HtmlOrdinaryLanguage kHtmlOrdinaryChinese{
    "zh-CN",
    "ltr",
    false,
    "老街上的光：一座海边小城和它的照片",
    "城市周刊",
    "文／林晓 &middot; 2024年3月14日 &middot; 阅读约40分钟",
    "版权所有 &copy; 2024 城市周刊",
    R"(-apple-system, "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif)",
    {"首页", "新闻", "文化", "摄影", "联系我们"},
    {"城市", "年份", "照片数量", "备注"},
    {"北京", "上海", "杭州", "成都", "西安", "厦门"},
    htmlOrdinaryChineseSentence,
    htmlOrdinaryChineseHeading};

/// A site's style sheet, as sites write one for phones and desktops alike.
std::string htmlOrdinaryStyleSheet(const HtmlOrdinaryLanguage& language) {
    // The body rule carries the language's fonts, and right-to-left languages add direction and
    // right alignment to it.
    std::string css = "body {\n  margin: 0;\n  font-family: " + std::string(language.fontFamily) +
                      ";\n  font-size: 16px;\n  line-height: 1.5;\n  color: #1f2328;\n"
                      "  background: #ffffff;\n" +
                      (language.dir == "rtl" ? "  direction: rtl;\n  text-align: right;\n" : "") +
                      "}\n";
    // The rest of the sheet is the same for every language; it styles both the articles and the
    // wall's cards.
    css += R"(header.site { background: #12355b; padding: 10px 16px; }
header.site a { color: #ffffff; text-decoration: none; margin: 0 12px 0 0; font-size: 14px; }
header.site .logo { display: block; font-size: 20px; font-weight: bold; margin-bottom: 6px; }
main { padding: 0 16px; }
h1 { font-size: 28px; line-height: 1.2; margin: 20px 0 8px; }
h2 { font-size: 22px; line-height: 1.3; margin: 28px 0 8px; }
h3 { font-size: 18px; margin: 20px 0 6px; }
.byline { color: #6a737d; font-size: 14px; }
p { margin: 0 0 14px; }
a { color: #0b62c4; }
figure { margin: 16px 0; }
figure img { display: block; width: 100%; height: auto; }
figcaption { font-size: 13px; color: #6a737d; margin-top: 4px; }
table { border-collapse: collapse; width: 100%; margin: 16px 0; font-size: 14px; }
caption { font-weight: bold; padding-bottom: 4px; }
th, td { border: 1px solid #d0d7de; padding: 4px 6px; }
th { background: #f6f8fa; }
blockquote { margin: 16px 0; padding: 4px 12px; border-left: 4px solid #d0d7de; color: #57606a; }
ul { padding-left: 24px; }
footer { border-top: 1px solid #d0d7de; margin-top: 32px; padding: 12px 16px; font-size: 13px;
         color: #6a737d; }
.cards { padding: 12px; background: #eef1f5; }
.card { background: #ffffff; border: 1px solid #dde2ea; border-radius: 8px; margin: 0 0 12px;
        overflow: hidden; }
.card img { display: block; width: 100%; height: auto; }
.card .text { padding: 10px 12px 12px; }
.card h3 { margin: 0 0 4px; font-size: 17px; }
.card p { margin: 0 0 8px; font-size: 14px; color: #4a5260; line-height: 1.4; }
.card a.button { display: inline-block; background: #1f6feb; color: #ffffff; padding: 6px 14px;
                 border-radius: 14px; text-decoration: none; font-size: 14px; }
)";
    return css;
}

/// Markup as an editor writes it: each line indented by its depth, paragraphs wrapped.
class HtmlOrdinaryMarkup {
public:
    // Each depth level indents two spaces.
    void line(int depth, std::string_view text) {
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
        m_out += text;
        m_out += '\n';
    }
    /// `tokens` (words with their markup) joined by spaces and wrapped at kHtmlOrdinaryColumns, or
    /// on one line when `spaced` is false (Chinese: no spaces between its words).
    void text(int depth, const std::vector<std::string>& tokens, bool spaced) {
        // Columns start at the indent. For example, at depth 5, `columns` begins at 10.
        const std::size_t indent = static_cast<std::size_t>(depth) * 2;
        std::string current;
        std::size_t columns = indent;
        for (const std::string& token : tokens) {
            // Width is counted in code points, so multibyte Arabic words wrap by their characters
            // rather than their bytes.
            const std::size_t width = htmlOrdinaryCodePoints(token);
            // A break comes when the space plus the next token would pass column 100. With
            // `columns` at 95, a 7-character token needs 95 + 1 + 7 = 103, so it starts a new
            // line. The first token on a line never breaks, so an over-long token keeps its own
            // line.
            if (spaced && !current.empty() && columns + 1 + width > kHtmlOrdinaryColumns) {
                line(depth, current);
                current.clear();
                columns = indent;
            }
            if (spaced && !current.empty()) {
                current += ' ';
                ++columns;
            }
            current += token;
            columns += width;
        }
        if (!current.empty()) {
            line(depth, current);
        }
    }
    const std::string& out() const { return m_out; }

private:
    std::string m_out;
};

/// Sentences of `language` with their inline markup (emphasis, bold, a link now and then), and
/// how much text they hold (words, or Chinese characters when the language is not spaced).
struct HtmlOrdinarySentences {
    std::vector<std::string> tokens;
    std::size_t amount = 0;
};

// Produces `count` sentences as one token list, and counts their text before any markup is added,
// so tags never add to `amount`.
HtmlOrdinarySentences htmlOrdinarySentences(const HtmlOrdinaryLanguage& language,
                                            HtmlOrdinaryRandom& random, int count) {
    HtmlOrdinarySentences out;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> sentence = language.sentence(random);
        for (std::size_t t = 0; t < sentence.size(); ++t) {
            // Spaced languages count one per token, a token being a word with its punctuation.
            // Chinese counts the Han characters of each phrase.
            out.amount += language.spaced ? 1 : htmlOrdinaryHanCount(sentence[t]);
            // Emphasis is drawn only for tokens before the last one (1 in 40). Because of
            // short-circuiting, the link draw happens only when emphasis was not chosen, which
            // keeps the sequence of draws fixed for a given seed.
            if (t + 1 < sentence.size() && random.oneIn(40)) {
                const bool emphasis = random.oneIn(2);
                sentence[t] = (emphasis ? "<em>" : "<strong>") + sentence[t] +
                              (emphasis ? "</em>" : "</strong>");
            } else if (t + 2 < sentence.size() && random.oneIn(60)) {
                // Archive numbers run from 1000 to 9999.
                sentence[t] = "<a href=\"/archive/" + std::to_string(random.below(9000) + 1000) +
                              ".html\">" + sentence[t];
                sentence[t + 1] += "</a>";
                out.amount += language.spaced ? 1 : htmlOrdinaryHanCount(sentence[t + 1]);
                // Skips t + 1 so it is not wrapped a second time. Its amount was already counted
                // just above, so nothing is lost.
                ++t;
            }
        }
        // The sentences are appended one after another; only their punctuation marks where one
        // ends.
        out.tokens.insert(out.tokens.end(), std::make_move_iterator(sentence.begin()),
                          std::make_move_iterator(sentence.end()));
    }
    return out;
}

/// A page of `language`'s site at `url`, its cache holding the site's style sheet.
HtmlOrdinaryPage htmlOrdinaryStartPage(std::string name, const HtmlOrdinaryLanguage& language,
                                       const std::string& url) {
    // Name and URL are set; the page content and description start empty.
    HtmlOrdinaryPage page{std::move(name), url, {}, {}};
    const std::string origin = url.substr(0, url.find('/', url.find("//") + 2));
    const std::string css = htmlOrdinaryStyleSheet(language);
    // Stored under the absolute URL, which the page's "/assets/site.css" link resolves to against
    // its origin.
    page.page.resources[origin + "/assets/site.css"] = base::Bytes(css.begin(), css.end());
    return page;
}

/// The URL of `file` in the folder of `page`'s document.
std::string htmlOrdinaryBeside(const HtmlOrdinaryPage& page, const std::string& file) {
    // Keeps everything up to and including the last '/'. For example, ".../2024/03/harbour.html"
    // with "photo-1.jpg" gives ".../2024/03/photo-1.jpg", matching the relative src written into
    // the markup.
    return page.url.substr(0, page.url.rfind('/') + 1) + file;
}

/// What the page holds: its text, what else is said of it, its markup's size.
std::string htmlOrdinaryDescription(const HtmlOrdinaryPage& page, bool spaced,
                                    const std::string& more) {
    // Recounts from the finished markup, so header, navigation, table cells and footer are
    // included. The size is rounded down in whole KB: 1500 bytes prints 1 KB.
    return std::to_string(htmlOrdinaryTextAmount(page.page.html, spaced)) +
           (spaced ? " words, " : " Chinese characters, ") + more + ", " +
           std::to_string(page.page.html.size() / 1024) + " KB";
}

/// The site's head, header and navigation, up to the article's first heading.
void htmlOrdinaryOpenPage(HtmlOrdinaryMarkup& markup, const HtmlOrdinaryLanguage& language,
                          std::string_view title) {
    // Written at depths 0 to 4, the same for every page; `title` goes only into the head.
    markup.line(0, "<!DOCTYPE html>");
    markup.line(0, "<html lang=\"" + std::string(language.lang) + "\" dir=\"" +
                       std::string(language.dir) + "\">");
    markup.line(1, "<head>");
    markup.line(2, "<meta charset=\"utf-8\">");
    markup.line(2, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    markup.line(2, "<title>" + std::string(title) + "</title>");
    markup.line(2, "<link rel=\"stylesheet\" href=\"/assets/site.css\">");
    markup.line(1, "</head>");
    markup.line(1, "<body>");
    markup.line(2, "<header class=\"site\">");
    markup.line(3, "<a class=\"logo\" href=\"/\">" + std::string(language.site) + "</a>");
    markup.line(3, "<nav>");
    // Navigation links run from /section/1/ to /section/5/.
    for (std::size_t i = 0; i < language.nav.size(); ++i) {
        markup.line(4, "<a href=\"/section/" + std::to_string(i + 1) + "/\">" +
                           std::string(language.nav[i]) + "</a>");
    }
    markup.line(3, "</nav>");
    markup.line(2, "</header>");
}

void htmlOrdinaryClosePage(HtmlOrdinaryMarkup& markup, const HtmlOrdinaryLanguage& language) {
    markup.line(2, "<footer>");
    // The footer reuses the fifth navigation label for its link.
    markup.line(3, "<p>" + std::string(language.footer) + " &middot; <a href=\"/about/\">" +
                       std::string(language.nav[4]) + "</a></p>");
    markup.line(2, "</footer>");
    markup.line(1, "</body>");
    markup.line(0, "</html>");
}

/// A long article of `amount` words (Chinese characters in Chinese) in sections, each with a
/// heading and paragraphs, and now and then a picture, a table, a list or a quotation.
HtmlOrdinaryPage htmlOrdinaryArticle(std::string name, const HtmlOrdinaryLanguage& language,
                                     std::size_t amount, int pictures, const std::string& url,
                                     std::uint64_t seed) {
    // The article's text draws from this generator; its photographs use seeds of their own derived
    // from `seed`.
    HtmlOrdinaryRandom random(seed);
    HtmlOrdinaryPage page = htmlOrdinaryStartPage(std::move(name), language, url);
    HtmlOrdinaryMarkup markup;
    htmlOrdinaryOpenPage(markup, language, language.title);
    markup.line(2, "<main>");
    markup.line(3, "<article>");
    markup.line(4, "<h1>" + std::string(language.title) + "</h1>");
    markup.line(4, "<p class=\"byline\">" + std::string(language.byline) + "</p>");
    std::size_t written = 0;
    int figures = 0;
    int tables = 0;
    // `written` is a running estimate. Sections keep coming until it reaches `amount`.
    for (int section = 0; written < amount; ++section) {
        markup.line(4, "<h2 id=\"part-" + std::to_string(section + 1) + "\">" +
                           language.heading(random) + "</h2>");
        // Each section has 4 to 8 paragraphs.
        const int paragraphs = 4 + static_cast<int>(random.below(5));
        // A section can stop mid-way once the target is reached; its table, list or quotation
        // still follow.
        for (int p = 0; p < paragraphs && written < amount; ++p) {
            // One section in three gets a subheading before its fourth paragraph, provided the
            // section reaches one.
            if (p == 3 && random.oneIn(3)) {
                markup.line(4, "<h3>" + language.heading(random) + "</h3>");
            }
            const auto sentences =
                htmlOrdinarySentences(language, random, 3 + static_cast<int>(random.below(5)));
            written += sentences.amount;
            markup.line(4, "<p>");
            markup.text(5, sentences.tokens, language.spaced);
            markup.line(4, "</p>");
            // Figures follow the second paragraph of sections 0, 3, 6 and so on, up to `pictures`.
            // With 4 pictures they fall in sections 0, 3, 6 and 9, if the article runs that long.
            if (p == 1 && section % 3 == 0 && figures < pictures) {
                const std::string file = "photo-" + std::to_string(++figures) + ".jpg";
                // Photograph seeds are `seed` times 100 plus the figure number: the English
                // article's seed 11 gives 1101 to 1104. The photograph is stored beside the
                // document, under the URL its relative src resolves to.
                page.page.resources[htmlOrdinaryBeside(page, file)] =
                    htmlOrdinaryPhoto(1024, 576, seed * 100 + static_cast<std::uint64_t>(figures));
                const auto caption = htmlOrdinarySentences(language, random, 1);
                written += caption.amount;
                markup.line(4, "<figure>");
                markup.line(5, "<img src=\"" + file + "\" width=\"1024\" height=\"576\" alt=\"\">");
                markup.line(5, "<figcaption>");
                markup.text(6, caption.tokens, language.spaced);
                markup.line(5, "</figcaption>");
                markup.line(4, "</figure>");
            }
        }
        // Tables appear in sections 4, 10 and 16, never more than three.
        if (section % 6 == 4 && tables < 3) {
            ++tables;
            markup.line(4, "<table>");
            markup.line(5, "<caption>" + language.heading(random) + "</caption>");
            markup.line(5, "<thead>");
            std::string head = "<tr>";
            for (const std::string_view cell : language.tableHead) {
                head += "<th>" + std::string(cell) + "</th>";
            }
            markup.line(6, head + "</tr>");
            markup.line(5, "</thead>");
            markup.line(5, "<tbody>");
            for (const std::string_view place : language.tablePlaces) {
                const std::string note = language.heading(random);
                // Spaced languages count a fixed 5 words per row; Chinese counts the Han
                // characters of the note.
                written += language.spaced ? 5 : htmlOrdinaryHanCount(note);
                // Years run from 1990 to 2023, and picture counts from 12 to 2411.
                const std::string year = std::to_string(1990 + random.below(34));
                const std::string count = std::to_string(random.below(2400) + 12);
                markup.line(6, "<tr><td>" + std::string(place) + "</td><td>" + year + "</td><td>" +
                                   count + "</td><td>" + note + "</td></tr>");
            }
            markup.line(5, "</tbody>");
            markup.line(4, "</table>");
        }
        // Lists appear in sections 2, 7, 12 and so on, each with four items of one sentence.
        if (section % 5 == 2) {
            markup.line(4, "<ul>");
            for (int item = 0; item < 4; ++item) {
                const auto sentence = htmlOrdinarySentences(language, random, 1);
                written += sentence.amount;
                markup.line(5, "<li>");
                markup.text(6, sentence.tokens, language.spaced);
                markup.line(5, "</li>");
            }
            markup.line(4, "</ul>");
        }
        // Quotations appear in sections 1, 5, 9 and so on, each holding two sentences.
        if (section % 4 == 1) {
            const auto quote = htmlOrdinarySentences(language, random, 2);
            written += quote.amount;
            markup.line(4, "<blockquote>");
            markup.line(5, "<p>");
            markup.text(6, quote.tokens, language.spaced);
            markup.line(5, "</p>");
            markup.line(4, "</blockquote>");
        }
    }
    markup.line(3, "</article>");
    markup.line(2, "</main>");
    htmlOrdinaryClosePage(markup, language);
    page.page.html = markup.out();
    // The description gives the number of figures actually placed, which is lower than `pictures`
    // when the article ends before enough sections.
    page.description = htmlOrdinaryDescription(page, language.spaced,
                                               std::to_string(figures) + " pictures 1024 x 576");
    return page;
}

/// A wall page: its cards each a photograph (640 x 360), a title, a few words and a button.
HtmlOrdinaryPage htmlOrdinaryWall(const std::string& url, std::uint64_t seed) {
    // The wall is written in English. Card titles, text and links draw from this generator; the
    // photographs use seeds of their own.
    HtmlOrdinaryRandom random(seed);
    const HtmlOrdinaryLanguage& language = kHtmlOrdinaryEnglish;
    HtmlOrdinaryPage page = htmlOrdinaryStartPage("wall of 30 cards", language, url);
    HtmlOrdinaryMarkup markup;
    htmlOrdinaryOpenPage(markup, language, "Picks of the week");
    markup.line(2, "<main class=\"cards\">");
    markup.line(3, "<h1>Picks of the week</h1>");
    std::size_t bytes = 0;
    for (int card = 0; card < kHtmlOrdinaryCards; ++card) {
        const std::string file = "cards/card-" + std::to_string(card + 1) + ".jpg";
        // Photograph seeds are `seed` times 100 plus the card index: seed 7 gives 700 to 729.
        // Their sizes are summed for the description.
        auto& photo = page.page.resources[htmlOrdinaryBeside(page, file)];
        photo = htmlOrdinaryPhoto(640, 360, seed * 100 + static_cast<std::uint64_t>(card));
        bytes += photo.size();
        // One link from 10000 to 99999, shared by the card's image and its button.
        const std::string link = "/apps/" + std::to_string(random.below(90'000) + 10'000);
        markup.line(3, "<div class=\"card\">");
        markup.line(4, "<a href=\"" + link + "\"><img src=\"" + file +
                           "\" width=\"640\" height=\"360\" alt=\"\"></a>");
        markup.line(4, "<div class=\"text\">");
        markup.line(5, "<h3>" + language.heading(random) + "</h3>");
        markup.line(5, "<p>");
        // Always spaced, since the wall is English.
        markup.text(6, htmlOrdinarySentences(language, random, 2).tokens, true);
        markup.line(5, "</p>");
        markup.line(5, "<a class=\"button\" href=\"" + link + "\">Open</a>");
        markup.line(4, "</div>");
        markup.line(3, "</div>");
    }
    markup.line(2, "</main>");
    htmlOrdinaryClosePage(markup, language);
    page.page.html = markup.out();
    page.description =
        htmlOrdinaryDescription(page, true,
                                std::to_string(kHtmlOrdinaryCards) + " pictures 640 x 360 (" +
                                    std::to_string(bytes / 1024) + " KB of JPEG)");
    return page;
}

} // namespace

// Returns the pages in a fixed order: help, wall, then the English, Chinese and Arabic articles.
// The seeds are fixed too, so every run loads identical markup and images.
std::vector<HtmlOrdinaryPage> makeHtmlOrdinaryPages() {
    std::vector<HtmlOrdinaryPage> pages;
    // The help page's URL and markup come from htmlviewtest; its description is computed the same
    // way as the others.
    HtmlOrdinaryPage help{
        "help page", htmlviewtest::kHelpPageURL, htmlviewtest::makeHelpPage(), {}};
    help.description = htmlOrdinaryDescription(
        help, true, std::to_string(htmlviewtest::kHelpPagePictures) + " pictures (PNG)");
    pages.push_back(std::move(help));
    // Each generated page has a seed of its own, so no two pages share text or photographs.
    pages.push_back(htmlOrdinaryWall("https://wall.example/picks/index.html", 7));
    pages.push_back(htmlOrdinaryArticle("English article", kHtmlOrdinaryEnglish,
                                        kHtmlOrdinaryArticleWords, 4,
                                        "https://review.example/2024/03/harbour.html", 11));
    pages.push_back(htmlOrdinaryArticle("Chinese article", kHtmlOrdinaryChinese,
                                        kHtmlOrdinaryChineseCharacters, 3,
                                        "https://weekly.example/zh/2024/laojie.html", 13));
    pages.push_back(htmlOrdinaryArticle("Arabic article", kHtmlOrdinaryArabic,
                                        kHtmlOrdinaryArabicWords, 3,
                                        "https://shore.example/ar/2024/madina.html", 17));
    return pages;
}

} // namespace htmlbench
