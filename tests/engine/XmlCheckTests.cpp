/*
 * Tests XmlCheck, which vets XML text before it is parsed, and NumberText, which reads numbers
 * from text. XmlCheck::check returns an empty result for accepted text and a message otherwise.
 * XmlCheck::parse returns null for refused text and the parsed element otherwise. Both take a
 * limits set, either stateLimits or settingsLimits. The tests pin down the accepted syntax, the
 * exact depth and count limits, a cost bound on character references, and how comments and CDATA
 * sections are skipped.
 */
#include <gtest/gtest.h>

#include "engine/NumberText.h"
#include "engine/XmlCheck.h"
#include "testing/TestBoards.h"

#include <cmath>

namespace
{
// A document nested depth deep, with an empty element at the bottom.
std::string nested (int depth, const std::string& between = {})
{
    // nested (8) puts seven "<a>" around "<b/>" for eight levels. between goes after each start
    // tag and before each end tag, so it sits inside every level.
    return repeat ("<a>" + between, depth - 1) + "<b/>" + repeat (between + "</a>", depth - 1);
}

// Accepted means check reported nothing under stateLimits.
bool accepted (const std::string& text) { return XmlCheck::check (text.data(), text.size(), XmlCheck::stateLimits).isEmpty(); }
} // namespace

TEST (XmlCheck, AcceptsWhatJuceWritesAndRefusesTheRest)
{
    // Accepted texts include a JUCE-written state with its declaration, both quote styles, spaces
    // around '=', the five predefined entities, numeric references, comments, CDATA and
    // surrounding white space. Refused texts include mismatched or unclosed tags, a second root,
    // text outside the root, unquoted or unseparated attributes, '<' in a value, unknown or
    // unterminated entities, out-of-range or empty references, DOCTYPE, processing instructions
    // other than one leading declaration, a non-UTF-8 encoding and control characters.
    const std::pair<const char*, bool> cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plexion><PARAM id=\"0\" value=\"0.5\"/><nodes/></Plexion>", true},
        {"<a x='1' y = \"&amp;&lt;&gt;&quot;&apos;&#65;&#x10FFFF;\">text &amp; more</a>", true},
        {"<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5</a>", true},
        {"  <a/>  \n", true},
        {"<a></b>", false},
        {"</a>", false},
        {"<?xml version=\"1.0\"?></a><a/>", false},
        {"<a>", false},
        {"<a/><b/>", false},
        {"<a/>text", false},
        {"text", false},
        {"<a x=1/>", false},
        {"<a x=\"1\"y=\"2\"/>", false},
        {"<a x=\"<\"/>", false},
        {"<a>&unknown;</a>", false},
        {"<a>&amp</a>", false},
        {"<a>&#0;</a>", false},
        {"<a>&#xD800;</a>", false},
        {"<a>&#x110000;</a>", false},
        {"<a>&#12345678;</a>", false},
        {"<a>&#;</a>", false},
        {"<a><!-- note --></a>", true},
        {"<a><![CDATA[x]]></a>", true},
        {"<!DOCTYPE a><a/>", false},
        {"<a><?x?>b</a>", false},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false},
        {"<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", false},
        {"<a>\x01</a>", false},
        {"<\xc3\xa9/>", false},
        {"<a>\xc3</a>", false},
        {"<a>\xc0\xaf</a>", false},
        {"<a>\xed\xa0\x80</a>", false},
        {"<a>\xf4\x90\x80\x80</a>", false},
        {"<a>\xf1", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ (accepted (text), ok) << text;
}

TEST (XmlCheck, CountsDepthExactlyWhateverComesBetween)
{
    // Eight levels pass and nine do not, with end tags, self-closing tags,
    // white space and text between the tags, and '/' or '>' inside quotes.
    for (const std::string between : {"", " ", "x", "\n  ", "&amp;", "<!-- <c> -->", "<![CDATA[<c>]]>"})
    {
        // Eight levels is the depth stateLimits allows. Nothing between the tags may change the
        // count, including '<' inside a comment or a CDATA section.
        EXPECT_TRUE (accepted (nested (8, between))) << "'" << between << "'";
        EXPECT_FALSE (accepted (nested (9, between))) << "'" << between << "'";
    }
    // Seven quoted "/>" elements plus the inner one make eight levels, so a "/>" inside a value
    // must not close its element.
    EXPECT_TRUE (accepted (repeat ("<a q=\"/>\">", 7) + "<b/>" + repeat ("</a>", 7)));
    EXPECT_FALSE (accepted (repeat ("<a q=\"/>\">", 8) + "<b/>" + repeat ("</a>", 8)));

    // Siblings do not add up: 5000 elements at depth 3.
    EXPECT_TRUE (accepted ("<a><b>" + repeat ("<c x=\"1\"/>", 5000) + "</b></a>"));
}

TEST (XmlCheck, LimitsElementsAttributesAndReferences)
{
    // The root plus maxElements children is one element over the limit.
    EXPECT_FALSE (accepted ("<a>" + repeat ("<b/>", XmlCheck::stateLimits.maxElements) + "</a>"));
    std::string attributes;
    // The loop runs from 0 to the limit inclusive, giving one attribute more than
    // maxAttributesPerElement.
    for (int i = 0; i <= XmlCheck::stateLimits.maxAttributesPerElement; ++i)
        attributes += " a" + std::to_string (i) + "=\"\"";
    EXPECT_FALSE (accepted ("<a" + attributes + "/>"));
    // One character over maxAttributeLength.
    EXPECT_FALSE (accepted ("<a x=\"" + std::string (XmlCheck::stateLimits.maxAttributeLength + 1, 'x') + "\"/>"));
}

TEST (XmlCheck, BoundsTheWorkOfReferencesNotTheirNumber)
{
    // JUCE's writer turns each non-ASCII character into a reference: "Д" is
    // "&#1044;". Each reference costs the bytes of its value before it; the
    // settings allow 32 * 8 MiB = 268435456 in all.
    const auto cyrillic = [] (int letters) { return repeat ("&#1044;", letters); };
    const auto filler = [] (int bytes, int references)
    { return std::string ((size_t) bytes, 'y') + repeat ("&amp;", references); };
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    // Cost is counted from the start of each attribute value, so 4000 separate names cost 4000
    // times one name. The costs add across the document: two attributes that each cost 136002805,
    // under the 268435456 budget, fail together at 272005610.
    const Case cases[] = {
        // 7 * (0 + 1 + ... + 63) = 14112.
        {"a device name of 64 Cyrillic letters", "<DEVICESETUP audioOutputDeviceName=\"" + cyrillic (64) + "\"/>", true},
        // 4000 * 14112 = 56448000.
        {"4000 such names", "<a>" + repeat ("<b n=\"" + cyrillic (64) + "\"/>", 4000) + "</a>", true},
        // 33 * 8000000 + 5 * (0 + ... + 32) = 264002640.
        {"33 references after 8 MB", "<a x=\"" + filler (8000000, 33) + "\"/>", true},
        // 34 * 8000000 + 5 * (0 + ... + 33) = 272002805.
        {"34 references after 8 MB", "<a x=\"" + filler (8000000, 34) + "\"/>", false},
        // Twice 33 * 4000000 + 2640 = 264005280, and twice 136002805.
        {"33 references after 4 MB, twice", "<a x=\"" + filler (4000000, 33) + "\" y=\"" + filler (4000000, 33) + "\"/>", true},
        {"34 references after 4 MB, twice", "<a x=\"" + filler (4000000, 34) + "\" y=\"" + filler (4000000, 34) + "\"/>", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // What JUCE's parser takes for the accepted ones is measured in the
        // benchmark (xml/parse rows).
        const auto parsed = XmlCheck::parse (c.text.data(), c.text.size(), XmlCheck::settingsLimits);
        EXPECT_EQ (parsed != nullptr, c.accepted);
    }

    // The name reads back as the letters.
    const auto parsed = XmlCheck::parse ("<a n=\"" + cyrillic (64) + "\"/>", XmlCheck::stateLimits);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("n"),
               juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x414), 64));
}

TEST (XmlCheck, SkipsCommentsAndCdataSectionsWhereJuceReadsThem)
{
    struct Case
    {
        std::string text;
        // What JUCE's parser makes of the accepted ones, written without the
        // comments and sections; empty for a refused text.
        std::string sameAs;
    };
    // A non-empty sameAs is the tree the checked text must parse to. Comments vanish, CDATA
    // content becomes escaped text, and "]] >" with a space does not end a section. Refused texts
    // include unterminated comments or sections, "<!-->", sections or text outside the root, a
    // comment before the declaration, DOCTYPE or ENTITY inside the root, a processing instruction,
    // a control character in CDATA, and a comment inside an attribute value.
    const Case cases[] = {
        {"<!-- before --><a/>", "<a/>"},
        {"<?xml version=\"1.0\"?>\n<!-- one --> <!-- two -->\n<a/>\n<!-- after -->\n", "<a/>"},
        {"<a><!-- inside --><b/></a>", "<a><b/></a>"},
        {"<a>x<!-- between text -->y</a>", "<a>xy</a>"},
        {"<a><!-- <b> & <?x?> <!DOCTYPE c> --></a>", "<a/>"},
        {"<a><!----></a>", "<a/>"},
        {"<a><!-- - -- ---></a>", "<a/>"},
        {"<a><![CDATA[ <b> & ]] > ]]></a>", "<a> &lt;b&gt; &amp; ]] &gt; </a>"},
        {"<a><b/><![CDATA[<!-- c -->]]><b/></a>", "<a><b/>&lt;!-- c --&gt;<b/></a>"},
        {"<a><!-- unterminated </a>", ""},
        {"<a><!--></a>", ""},
        {"<a><![CDATA[ unterminated </a>", ""},
        {"<![CDATA[x]]><a/>", ""},
        {"<a/><![CDATA[x]]>", ""},
        {"<a/>text<!-- -->", ""},
        {"<!-- --><?xml version=\"1.0\"?><a/>", ""},
        {"<a><!DOCTYPE b></a>", ""},
        {"<a><!ENTITY e \"x\"></a>", ""},
        {"<a><?x?><!-- --></a>", ""},
        {"<a><![CDATA[\x01]]></a>", ""},
        {"<a b=\"<!-- -->\"/>", ""},
    };
    for (const auto& c : cases)
    {
        const bool expected = !c.sameAs.empty();
        EXPECT_EQ (accepted (c.text), expected) << c.text;
        if (!expected)
            continue;
        const auto parsed = XmlCheck::parse (c.text.data(), c.text.size(), XmlCheck::stateLimits);
        const auto reference = juce::parseXML (c.sameAs);
        ASSERT_NE (parsed, nullptr) << c.text;
        ASSERT_NE (reference, nullptr) << c.sameAs;
        // Passing false makes attribute order count, so the checked parse must keep attributes in
        // their written order.
        EXPECT_TRUE (parsed->isEquivalentTo (reference.get(), false)) << c.text << " gave " << parsed->toString().toStdString();
    }

    // A CDATA section is an element of the count; a comment is none.
    const auto limit = XmlCheck::stateLimits.maxElements;
    // With the root counted, limit CDATA sections go past maxElements and limit - 1 reach it
    // exactly; twice the limit in comments still passes.
    EXPECT_FALSE (accepted ("<a>" + repeat ("<![CDATA[x]]>", limit) + "</a>"));
    EXPECT_TRUE (accepted ("<a>" + repeat ("<![CDATA[x]]>", limit - 1) + "</a>"));
    EXPECT_TRUE (accepted ("<a>" + repeat ("<!---->", 2 * limit) + "</a>"));
}

TEST (XmlCheck, ChecksTheWorstKindsOfTextInOnePass)
{
    // 8 MB of the worst kinds of text, each checked in one pass (what it
    // takes is measured in the benchmark: xml/check rows). Too many elements
    // and unterminated sections are refused, however late they show.
    const std::pair<std::string, bool> texts[] = {
        {"<a>" + repeat ("&amp;", 1600000) + "</a>", true},        {"<a x=\"" + std::string (8000000, 'y') + "\"/>", true},
        {"<a>" + repeat ("<b/>", 2000000) + "</a>", false},        {"<a>" + std::string (8000000, ' ') + "</a>", true},
        {"<a>" + repeat ("<!---->", 1100000) + "</a>", true},      {"<a><!--" + std::string (8000000, '-') + "</a>", false},
        {"<a>" + repeat ("<!--", 2000000) + "</a>", false},        {"<a><![CDATA[" + std::string (8000000, ']') + "</a>", false},
        {"<a>" + repeat ("<![CDATA[]]>", 700000) + "</a>", false},
    };
    for (const auto& [text, accepted] : texts)
        EXPECT_EQ (XmlCheck::check (text.data(), text.size(), XmlCheck::settingsLimits).isEmpty(), accepted)
            << text.substr (0, 20);
}

TEST (NumberText, ReadsWithoutOverflowOrLocale)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The second column is what readLeading gives: the leading number, ignoring what follows. The
    // third is readStored, which needs the whole text to be a number and gives NaN where the value
    // overflows to infinity. An exponent far below range reads as zero in both.
    const std::tuple<const char*, double, double> cases[] = {
        // text, as typed (leading number), as stored (whole text)
        {"0.5", 0.5, 0.5},
        {" -12.25 ", -12.25, -12.25},
        {"12 dB", 12.0, NAN},
        {"1e3", 1000.0, 1000.0},
        {"1E-3", 0.001, 0.001},
        {".5", 0.5, 0.5},
        {"5.", 5.0, 5.0},
        {"+7", 7.0, 7.0},
        {"9e33403404540", inf, NAN},
        {"-9e33403404540", -inf, NAN},
        {"1e-33403404540", 0.0, 0.0},
        {"0e99999999999", 0.0, 0.0},
        {"0.000000000000000000000000000000000000000001e-400", 0.0, 0.0},
        {"1e", 1.0, NAN},
        {"nan", NAN, NAN},
        {"inf", NAN, NAN},
        {"", NAN, NAN},
        {"-", NAN, NAN},
        {".", NAN, NAN},
        {"0.4000000059604645", 0.4000000059604645, 0.4000000059604645},
    };
    for (const auto& [text, typed, stored] : cases)
    {
        // As typed into a field: text with no number reads 0, "nan" and "inf"
        // as themselves.
        const auto asTyped = NumberText::readTyped (text);
        const juce::String word (text);
        if (word.startsWith ("nan"))
            EXPECT_TRUE (std::isnan (asTyped)) << text;
        else if (word.startsWith ("inf"))
            EXPECT_EQ (asTyped, inf) << text;
        else
            EXPECT_EQ (asTyped, std::isnan (typed) ? 0.0 : typed) << text;

        // readLeading gives NaN where no number leads, while readTyped above gives 0 for the same
        // text. The last case must read back as the exact same double in all three readers.
        const auto leading = NumberText::readLeading (text);
        const auto whole = NumberText::readStored (juce::String (text));
        if (std::isnan (typed))
            EXPECT_TRUE (std::isnan (leading)) << text;
        else
            EXPECT_EQ (leading, typed) << text;
        if (std::isnan (stored))
            EXPECT_TRUE (std::isnan (whole)) << text;
        else
            EXPECT_EQ (whole, stored) << text;
    }
}
