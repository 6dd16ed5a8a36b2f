/*
 * Checks the XML parser, the property lists read and written through it, and the date and base64
 * forms they use. Documents go in as raw bytes and come back as a tree of elements or a value, or
 * as nothing with a reason in the error string. Many of the tests are about refusal: malformed
 * text, documents past the caps in `XmlLimits`, and entities that would grow or reach other files.
 * The property list test sends one sample value through the writer and back through the reader.
 * The last test goes below the element tree and looks at the libxml2 document itself. No fixture
 * is shared, so each test stands alone.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>

#include "platform/xml/PropertyList.h"
#include "platform/xml/XmlElement.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::String;
using platform::Value;
using platform::xml::parseXml;
using platform::xml::readPropertyList;
using platform::xml::writePropertyList;
using platform::xml::XmlElement;
using platform::xml::XmlLimits;

// A plain literal passed here ends at its first zero byte. Text with zeros in it must come as a
// std::string built with its length.
Data bytes(std::string_view text) {
  return platform::dataFromBytes(text);
}

TEST(XmlTest, ParsesElementsAttributesAndText) {
  const auto root =
      parseXml(bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!-- a reply -->\n"
                     "<response status=\"ok\" xmlns:x=\"urn:x\" x:kind=\"a&amp;b\">"
                     "<user id=\"7\">Ann &lt;&#x1F600;&gt;<![CDATA[ <raw> ]]></user>"
                     "<empty/><x:item>one</x:item><item>two</item>"
                     "</response>"));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, u"response");
  ASSERT_TRUE(root->attribute(u"status"));
  EXPECT_EQ(*root->attribute(u"status"), u"ok");
  ASSERT_TRUE(root->attribute(u"x:kind"));
  EXPECT_EQ(*root->attribute(u"x:kind"), u"a&b");
  EXPECT_FALSE(root->attribute(u"missing"));
  // The four are `user`, `empty`, `x:item` and `item`; the comment before the root leaves nothing
  // in the tree.
  ASSERT_EQ(root->children.size(), 4u);
  const XmlElement* user = root->child(u"user");
  ASSERT_TRUE(user);
  EXPECT_EQ(*user->attribute(u"id"), u"7");
  // Plain text, references and the CDATA section are joined in document order, and `<raw>` stays
  // text because CDATA holds no markup.
  EXPECT_EQ(user->text, u"Ann <\U0001F600> <raw> ");
  EXPECT_TRUE(root->child(u"empty")->text.empty());
  // The prefix is part of the name: the search for `item` below passes over `x:item`, which comes
  // first.
  EXPECT_EQ(root->child(u"x:item")->text, u"one");
  EXPECT_EQ(root->child(u"item")->text, u"two");
  EXPECT_FALSE(root->child(u"nothing"));

  // Another declared encoding is converted to UTF-16 all the same.
  const auto latin =
      parseXml(bytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>"));
  ASSERT_TRUE(latin);
  // E9 alone is not valid UTF-8, so this text can only come from reading the byte as the declared
  // ISO-8859-1.
  EXPECT_EQ(latin->text, u"caf\u00e9");
}

TEST(XmlTest, MalformedOrOversizedInputFailsWithAReason) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not xml", "hello"},
      {"unclosed", "<a><b></b>"},
      {"mismatched", "<a></b>"},
      {"two roots", "<a/><b/>"},
      {"duplicate attribute", "<a x='1' x='2'/>"},
      {"undefined entity", "<a>&nope;</a>"},
      {"bad character reference", "<a>&#0;</a>"},
      {"invalid UTF-8", "<a>\xff\xfe</a>"},
      {"truncated", "<?xml version=\"1.0\"?><plist><dict><key>a</key><str"},
      {"nested far too deep", deep},
  };
  // Any reason will do here. Exact wording is compared further down, for the limits.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseXml(bytes(c.text), &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }

  std::string error;
  XmlLimits small;
  // The cap covers the whole document, not just its text: the text is 16 bytes and would fit, but
  // the tags bring it to 23.
  small.maxBytes = 16;
  EXPECT_FALSE(parseXml(bytes("<a>0123456789abcdef</a>"), &error, small));
  EXPECT_EQ(error, "document too large");
  XmlLimits few;
  // The root counts as well: a, b and c make three, and d is the fourth.
  few.maxElements = 3;
  EXPECT_TRUE(parseXml(bytes("<a><b/><c/></a>"), nullptr, few));
  EXPECT_FALSE(parseXml(bytes("<a><b/><c/><d/></a>"), &error, few));
  EXPECT_EQ(error, "too many elements");
  // The default cap stops a flood of elements while it is parsed.
  std::string flood = "<a>";
  // The flood is only about 1 MB (250,000 times 4 bytes), and the reason expected below shows that
  // the element cap is met before the byte cap.
  for (int i = 0; i < 250'000; ++i) flood += "<b/>";
  flood += "</a>";
  EXPECT_FALSE(parseXml(bytes(flood), &error));
  EXPECT_EQ(error, "too many elements");
  XmlLimits shallow;
  // The root is level 1, so b at level 2 still fits and c at level 3 does not.
  shallow.maxDepth = 2;
  EXPECT_TRUE(parseXml(bytes("<a><b/></a>"), nullptr, shallow));
  EXPECT_FALSE(parseXml(bytes("<a><b><c/></b></a>"), &error, shallow));
}

// libxml2 compares each attribute with every one before it on the tag: a reply of a single
// tag with tens of thousands of attributes is refused before libxml2 reads it, whichever way
// it is written.
TEST(XmlTest, AStartTagWithTooManyAttributesIsRefusedUnread) {
  // Writes `<a a0='x' a1='x' .../>`. The names all differ, so no refusal can come from a duplicate
  // attribute. `sign` is the text put between name and value, which lets the same tag be written
  // with spaces or with a character reference.
  auto tag = [](size_t count, const char* sign) {
    std::string text = "<a";
    for (size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + sign + "'x'";
    return text + "/>";
  };
  // Widens ASCII text to UTF-16 with its byte-order mark: the zero byte goes before each character
  // for big-endian and after it for little-endian.
  auto utf16 = [](const std::string& ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  // Read from the default limits, so the tests follow when the cap is changed.
  const size_t cap = XmlLimits{}.maxAttributes;
  // Exactly the cap is still read; the first refused text below has one attribute more.
  const auto many = parseXml(bytes(tag(cap, "=")));
  ASSERT_TRUE(many);
  EXPECT_EQ(many->attributes.size(), cap);
  // A small UTF-16 document is read, so the wide floods below are not refused merely for their
  // encoding.
  const auto wide =
      parseXml(bytes(utf16("<?xml version='1.0' encoding='UTF-16'?>" + tag(3, "="), true)));
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide->attribute(u"a2"), u"x");

  const std::string flood = tag(80'000, "=");
  // In the entity case `substr(2)` drops the leading `<a`, so that `&#60;b` can open the tag
  // instead, and each `&#61;` turns into an equals sign when the declaration is read. The UTF-7
  // and UTF-16LE documents hold one empty element without attributes, so the declared encoding
  // alone refuses them. The last text has zero bytes and needs its length given.
  const std::string refused[] = {
      tag(cap + 1, "="),
      flood,
      tag(cap + 1, " = "),
      utf16(flood, false),
      utf16(flood, true),
      // An entity's text holds the tag, its markup written as character references.
      "<!DOCTYPE r [<!ENTITY e \"&#60;b" + tag(cap + 1, "&#61;").substr(2) + "\">]><r>&e;</r>",
      // Encodings whose markup bytes are not ASCII.
      "<?xml version='1.0' encoding='UTF-7'?><a/>",
      "<?xml version='1.0' encoding='UTF-16LE'?><a/>",
      std::string("\x4C\x6F\xA7\x94\x93\xC1", 6),
      std::string("\0\0\0<\0\0\0a\0\0\0/\0\0\0>", 16),
  };
  for (const std::string& text : refused) {
    // Only the start is traced, as the floods run to hundreds of thousands of characters.
    SCOPED_TRACE(text.substr(0, 60));
    std::string error;
    EXPECT_FALSE(parseXml(bytes(text), &error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // The exact reason is asked of the plain flood only; the other forms may be refused on other
  // grounds.
  parseXml(bytes(flood), &error);
  EXPECT_EQ(error, "too many attributes on one element");
  // Signs in text, comments and CDATA sections are no attributes of a tag.
  std::string signs(5000, '=');
  // 15,000 signs in all, none of them inside a start tag.
  EXPECT_TRUE(parseXml(bytes("<a><!--" + signs + "--><![CDATA[" + signs + "]]>" + signs + "</a>")));
}

// A document's own DTD can give an element attributes that no start tag shows; they count
// toward the cap as the tag's own do, and so do the declarations themselves (libxml2 compares
// each declared default with every one before it).
TEST(XmlTest, AttributesDefaultedByTheDocumentsDtdCountTowardTheCap) {
  const size_t cap = XmlLimits{}.maxAttributes;
  // Declares defaults for `r` from `from` up to but not including `to`: (0, 2) gives d0 and d1.
  // The names differ, so each is a declaration of its own.
  auto declared = [](size_t from, size_t to) {
    std::string text = "<!ATTLIST r";
    for (size_t i = from; i < to; ++i) text += " d" + std::to_string(i) + " CDATA 'x'";
    return text + ">";
  };
  auto doc = [](const std::string& subset, const std::string& root) {
    return "<!DOCTYPE r [" + subset + "]>" + root;
  };
  const auto some = parseXml(bytes(doc(declared(0, 2), "<r a='1'/>")));
  ASSERT_TRUE(some);
  // The one attribute is `a`; d0 and d1 count toward the cap but are not put in the tree.
  EXPECT_EQ(some->attributes.size(), 1u);  // the tree keeps the tag's own
  // The first two pass the cap by their declarations alone, with nothing on the root. In the
  // third, the cap's worth of defaults plus `a` makes one too many.
  const std::string refused[] = {
      doc(declared(0, cap + 1), "<r/>"),
      doc(declared(0, 80'000), "<r/>"),
      // The declarations within the cap, the element's defaults and its own past it.
      doc(declared(0, cap), "<r a='1'/>"),
  };
  for (const std::string& text : refused) {
    std::string error;
    // The message names the size because the text itself can be over a megabyte.
    EXPECT_FALSE(parseXml(bytes(text), &error)) << text.size();
    EXPECT_EQ(error, "too many attributes on one element") << text.size();
  }
}

// Every element pays for its defaults again, so their work is bounded over the document: a
// thousand defaults on each of many small elements is refused, a few on each is read.
TEST(XmlTest, DefaultedAttributesAreBoundedOverTheWholeDocument) {
  // The defaults are declared once for `e`, yet every `<e/>` takes them all, so the total is
  // defaults times elements.
  auto doc = [](size_t defaults, size_t elements) {
    std::string text = "<!DOCTYPE r [<!ATTLIST e";
    for (size_t i = 0; i < defaults; ++i) text += " d" + std::to_string(i) + " CDATA 'x'";
    text += ">]><r>";
    for (size_t i = 0; i < elements; ++i) text += "<e/>";
    return text + "</r>";
  };
  std::string error;
  // 1000 times 20,000 is 20 million defaults. A thousand on one element is within the cap per
  // element, or the reason would be the one in the test above.
  EXPECT_FALSE(parseXml(bytes(doc(1000, 20'000)), &error));
  EXPECT_EQ(error, "too many defaulted attributes");
  // The same number of elements with three defaults each makes 60,000, so the refusal above did
  // not come from the element count.
  const auto few = parseXml(bytes(doc(3, 20'000)), &error);
  ASSERT_TRUE(few) << error;
  EXPECT_EQ(few->children.size(), 20'000u);
}

TEST(XmlTest, EntitiesAreNeverExpandedNorFetched) {
  testsupport::TempDir dir;
  // The marker text in this file is what the checks below look for; finding it in a result would
  // mean that the parser had opened the file.
  const auto secret = dir.path() / "secret.txt";
  std::ofstream(secret) << "TOP-SECRET";
  const auto dtd = dir.path() / "evil.dtd";
  // This DTD declares an entity that names the first file, so a leak through it takes two fetches:
  // the DTD, then the text.
  std::ofstream(dtd) << "<!ENTITY leak SYSTEM \"file://" << secret.string() << "\">";

  // Billion laughs: ten levels of ten-fold references.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
  // Each level names the one before it ten times, so `lol9` stands for 10^9 copies of `lol`, about
  // 3 GB if it were ever written out.
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&lol" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]>";
  const std::string inText = laughs + "<lolz>&lol9;</lolz>";
  const std::string inAttribute = laughs + "<lolz a=\"&lol9;\"/>";

  // The entity is reached from text, from an attribute, from the internal subset, from an external
  // DTD and through a parameter entity. The last document declares it without using it.
  const std::string cases[] = {
      inText,
      inAttribute,
      "<!DOCTYPE a [<!ENTITY leak SYSTEM \"file://" + secret.string() + "\">]><a>&leak;</a>",
      "<!DOCTYPE a SYSTEM \"file://" + dtd.string() + "\"><a>&leak;</a>",
      "<!DOCTYPE a [<!ENTITY % ext SYSTEM \"file://" + dtd.string() + "\"> %ext;]><a>&leak;</a>",
      "<!DOCTYPE a [<!ENTITY leak SYSTEM \"file://" + secret.string() + "\">]><a attr=\"x\">x</a>",
  };
  for (const std::string& text : cases) {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const auto root = parseXml(bytes(text), &error);
    // The time is checked even when the document is refused, since a parser could do all the
    // expanding first and refuse afterwards.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << text;
    if (!root) continue;  // refusing the document is fine too
    EXPECT_EQ(root->text.find(u"TOP-SECRET"), String::npos) << text;
    // Far more than any of these documents holds itself, and far less than an expanded entity
    // would give.
    EXPECT_LT(root->text.size(), 100u) << text;
    for (const auto& [name, value] : root->attributes) EXPECT_LT(value.size(), 100u) << text;
  }
}

// One value with the kinds a property list can hold, and with the contents most easily lost on the
// way through XML. A new kind or a new edge case belongs here, so that the round trip covers it.
Value sampleValue() {
  Dictionary nested;
  nested.set(Value(u"inner"), Value(Array{Value(true), Value(false), Value(int64_t{-1})}));
  Dictionary d;
  // An XML parser turns a bare CR LF into LF, so the carriage return survives only if the writer
  // escapes it. `]]>` may not stand unescaped in text either.
  d.set(Value(u"text"), Value(u"a < b & c > d ]]> \"q\" 'a'\r\n\ttab"));
  d.set(Value(u"unicode"), Value(String(u"\u00e9\U0001F600")));
  // XML 1.0 has no way to write U+0007, U+0000 or half a surrogate pair, not even as character
  // references, so such strings need an encoded form. The zero is appended separately because a
  // literal would end there.
  d.set(Value(u"control and lone surrogate"),
        Value(String(u"bell\u0007 nul") + char16_t(0) + char16_t(0xDC00)));
  d.set(Value(String(u"key\u0001")), Value(u"a key that XML cannot carry"));
  d.set(Value(u"  spaced  "), Value(u"  kept  "));
  d.set(Value(u"empty"), Value(String()));
  // Its magnitude, 9223372036854775808, is one more than the largest int64_t, so reading the
  // digits first and negating them afterwards would overflow.
  d.set(Value(u"min"), Value(std::numeric_limits<int64_t>::min()));
  d.set(Value(u"max"), Value(std::numeric_limits<int64_t>::max()));
  d.set(Value(u"tenth"), Value(0.1));
  d.set(Value(u"huge"), Value(1.7976931348623157e308));
  d.set(Value(u"infinite"), Value(-std::numeric_limits<double>::infinity()));
  d.set(Value(u"bytes"), Value(Data{0, 1, 2, 253, 254, 255, 10}));
  d.set(Value(u"no bytes"), Value(Data{}));
  d.set(Value(u"list"), Value(Array{Value(nested), Value(Array{})}));
  d.set(Value(u"no entries"), Value(Dictionary{}));
  return Value(d);
}

TEST(XmlTest, PropertyListRoundTripsEveryKind) {
  const Value value = sampleValue();
  // A value without a property-list form makes the writer return nothing, so the result is checked
  // before it is read back.
  const auto written = writePropertyList(value);
  ASSERT_TRUE(written);
  std::string error;
  const auto read = readPropertyList(*written, &error);
  ASSERT_TRUE(read) << error << "\n" << platform::bytesOf(*written);
  EXPECT_EQ(*read, value);
  // Kinds are kept, not only values: true stays a boolean, 1.0 would stay a double.
  EXPECT_TRUE((*read)[Value(u"list")][0][Value(u"inner")][0].isBool());
  EXPECT_TRUE((*read)[Value(u"tenth")].isDouble());
  // Keys keep their order.
  EXPECT_EQ(read->dictionary().entries().front().first, Value(u"text"));

  // What has no property-list form is refused as a whole.
  EXPECT_FALSE(writePropertyList(Value(platform::kNull)));
  // A null deep inside is enough to refuse the whole value; the entry before it is not written
  // alone.
  EXPECT_FALSE(writePropertyList(Value(Array{Value(1), Value(platform::kNull)})));
  // Keys must be strings, and this one is an integer.
  EXPECT_FALSE(writePropertyList(Value(Dictionary{{Value(1), Value(2)}})));
}

TEST(XmlTest, PropertyListReadsDatesAndRefusesBadValues) {
  const auto read = readPropertyList(
      bytes("<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
            "<date>2001-01-01T00:00:00Z</date><integer> 42 </integer><real>-2.5e3</real>"
            "<data>\n  AAEC\n  /w==\n</data></array></plist>"));
  ASSERT_TRUE(read);
  // Dates come back as seconds since 1970, not since 2001. Spaces around the integer and line
  // breaks within the data are ignored: AAEC gives 0, 1, 2 and /w== gives 255.
  EXPECT_EQ(*read,
            Value(Array{Value(978307200.0), Value(42), Value(-2500.0), Value(Data{0, 1, 2, 255})}));

  // Each breaks one rule. 9223372036854775808 is one past the largest int64_t, 2001 had no 29
  // February, and YQ== decodes to a single byte, half a UTF-16 unit. A list must also hold exactly
  // one value and stand inside `plist`.
  const char* bad[] = {
      "<plist><integer>12x</integer></plist>",
      "<plist><integer>9223372036854775808</integer></plist>",
      "<plist><integer></integer></plist>",
      "<plist><real>1.5.5</real></plist>",
      "<plist><data>AAE</data></plist>",
      "<plist><data>A=AA</data></plist>",
      "<plist><date>2001-02-29T00:00:00Z</date></plist>",
      "<plist><dict><key>a</key></dict></plist>",
      "<plist><dict><string>a</string><string>b</string></dict></plist>",
      "<plist><dict>text<key>a</key><true/></dict></plist>",
      "<plist><string>a<b/></string></plist>",
      "<plist><string encoding=\"rot13\">a</string></plist>",
      "<plist><string encoding=\"utf-16le-base64\">YQ==</string></plist>",  // odd length
      "<plist><true>yes</true></plist>",
      "<plist><set/></plist>",
      "<plist></plist>",
      "<plist><true/><false/></plist>",
      "<array><true/></array>",
  };
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(readPropertyList(bytes(text), &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(XmlTest, DatesFormatAndParseExactly) {
  using platform::xml::formatPropertyListDate;
  using platform::xml::parsePropertyListDate;
  struct Case {
    double seconds;
    const char* text;
  };
  // Fractions count forward from the whole second below, also before 1970: -1.25 is -2 plus 0.75,
  // hence 23:59:58.75. The last two rows are the first and last whole seconds of the years 1 to
  // 9999.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {978307200, "2001-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1234567890.5, "2009-02-13T23:31:30.5Z"},
      {-1.25, "1969-12-31T23:59:58.75Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatPropertyListDate(c.seconds), c.text);
    EXPECT_EQ(parsePropertyListDate(c.text), c.seconds) << c.text;
  }
  // Whatever a double holds in the usual range comes back bit for bit.
  for (double t : {1700000000.123456789, 0.1, 1e-3, 4102444799.999999}) {
    // Doubles near 1.7e9 lie about 2.4e-7 apart, so a handful of decimals tells neighbours apart,
    // but too few would come back as another double.
    const auto text = formatPropertyListDate(t);
    ASSERT_TRUE(text);
    EXPECT_EQ(parsePropertyListDate(*text), t) << *text;
  }
  // The two finite values are one second before year 1 and the first second of year 10000.
  for (double t :
       {std::nan(""), std::numeric_limits<double>::infinity(), -62135596801.0, 253402300800.0})
    EXPECT_FALSE(formatPropertyListDate(t)) << t;
  // The form is fixed: four digits of year, `T`, `Z`, and no more than nine decimals. The last
  // text looks in range, but doubles of that size are about 3e-5 apart, so it rounds up to
  // 253402300800, already past the end.
  for (const char* text :
       {"2001-01-01T00:00:00", "2001-01-01 00:00:00Z", "2001-13-01T00:00:00Z",
        "2001-01-01T24:00:00Z", "2001-01-01T00:60:00Z", "0000-01-01T00:00:00Z",
        "2001-01-01T00:00:00.Z", "2001-01-01T00:00:00.1234567891Z", "2001-01-01T00:00:00ZZ",
        "+001-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999Z"})
    EXPECT_FALSE(parsePropertyListDate(text)) << text;
}

TEST(XmlTest, Base64EncodesAndDecodesStrictly) {
  using platform::xml::decodeBase64;
  using platform::xml::encodeBase64;
  // Inputs of one, two and three bytes end in two, one and no padding signs; the last row reaches
  // the `/` of the alphabet.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encodeBase64(bytes(plain)), encoded);
    EXPECT_EQ(decodeBase64(encoded), bytes(plain)) << encoded;
  }
  // Whitespace is skipped before, between and after the groups.
  EXPECT_EQ(decodeBase64(" Zm9v\n Yg==\t"), bytes("foob"));
  // Padding is required, may only end the text and cannot stand for a whole group; characters
  // outside the alphabet are refused, not skipped.
  for (const char* bad : {"Zg", "Zg=", "Z===", "====", "Zg==Zg==", "Zm9v!", "Z=9v"})
    EXPECT_FALSE(decodeBase64(bad)) << bad;
}

}  // namespace

namespace {

TEST(XmlTest, RecoveryKeepsWhatAMalformedDocumentHolds) {
  // Two faults in one document: `open` is never closed, and the ampersand starts no reference.
  const std::string broken = "<r><open>text & more</r>";
  EXPECT_FALSE(platform::xml::readXmlDocument(broken));
  XmlLimits limits;
  limits.recover = true;
  // `doc` owns the tree. `root` below points into it and must not be used after `doc` is gone.
  platform::xml::XmlDocPtr doc = platform::xml::readXmlDocument(broken, nullptr, limits);
  ASSERT_TRUE(doc);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  ASSERT_TRUE(root && root->children);
  // libxml2 keeps names as UTF-8 in unsigned characters, hence the cast.
  EXPECT_STREQ(reinterpret_cast<const char*>(root->children->name), "open");
  // Recovery needs something to start from: empty input still gives no document.
  EXPECT_FALSE(platform::xml::readXmlDocument("", nullptr, limits));
}

}  // namespace
