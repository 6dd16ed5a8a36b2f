/*
 * Checks the pieces behind signed form requests: the text that gets signed, multipart bodies built
 * and read back, the pacing of requests, and the reading of XML error replies. Bodies and
 * signature texts are compared byte for byte, since a server computing the same signature needs
 * exactly the same text. The pacer test puts a manual clock on the thread's run loop, advances it
 * by hand and gives the loop a turn so that due timers fire.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/FormBody.h"
#include "platform/net/Md5.h"
#include "platform/net/RequestPacer.h"
#include "platform/net/SignedForm.h"
#include "platform/xml/XmlElement.h"
#include "platform/xml/XmlValues.h"

namespace platform {
namespace {

TEST(SignedFormTest, SignatureTextSortsNamesWithoutCase) {
  const Dictionary params{{u"b", Value(String(u"2"))},
                          {u"A", Value(String(u"1"))},
                          {u"n", Value(7)},
                          {u"sig", Value(String(u"old"))},
                          {u"a", Value(String(u"0"))}};
  const String uploads[] = {u"Pic"};
  // Names equal but for case keep their order; a number and an upload add "name=" only.
  EXPECT_EQ(signatureText(params, "secret", uploads, u"sig"), "A=8a=5s=3i=Zej=eoimvh");
  EXPECT_EQ(signatureText(params, ""), "A=1a=0b=2n=sig=old");
  EXPECT_EQ(signatureOf(params, "s", {}, u"sig"), md5Hex("A=1a=0b=2n=s"));
  // Names and values enter the text as UTF-8, two bytes for each of these letters.
  EXPECT_EQ(signatureText(Dictionary{{u"é", Value(String(u"ü"))}}, "x"), "\xC3\xA9=\xC3\xBCx");
}

TEST(SignedFormTest, MultipartBodyIsClosedByTheBoundary) {
  // A fixed boundary makes the whole body predictable, so it can be compared exactly.
  MultipartForm form("BB");
  form.addFields(Dictionary{{u"a", Value(String(u"1"))}, {u"n", Value(2)}});
  const uint8_t jpeg[] = {0xFF, 0xD8};
  form.addFile("photo", "image/jpeg", jpeg);
  const Data body = form.finish();
  // The number 2 is written out here although the signature text gives numbers an empty value. The
  // file part carries a filename but no name.
  EXPECT_EQ(std::string(body.begin(), body.end()),
            "--BB\r\n"
            "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--BB\r\n"
            "Content-Disposition: form-data; name=\"n\"\r\n\r\n2\r\n--BB\r\n"
            "Content-Disposition: form-data; filename=\"photo\"\r\n"
            "Content-Type: image/jpeg\r\n\r\n\xFF\xD8\r\n--BB--\r\n");
  EXPECT_TRUE(form.finish().empty());  // once only
  MultipartForm empty("BB");
  const Data closed = empty.finish();
  EXPECT_EQ(std::string(closed.begin(), closed.end()), "--BB--\r\n");
}

struct CountingRequest : PacedRequest {
  int starts = 0;
  // Counts instead of sending, so the test can tell a request not started from one started twice.
  void startPacedRequest() override { ++starts; }
};

// A body read back into its fields: a multipart form as built here, a URL-encoded one, and
// the bodies that are no form (or no whole one).
TEST(SignedFormTest, FormBodiesReadBackIntoTheirFields) {
  MultipartForm form("B0undary");
  form.addField(Value(String(u"api_key")), Value(String(u"k")));
  // The value holds a line break, two dashes and the first letters of the boundary. The reader
  // must match the whole boundary, or it would cut the field here.
  form.addField(Value(String(u"feed_info")), Value(String(u"{\"x\": \"a\r\n--B0und\"}")));
  // The file itself ends in CR LF. Only the one line break that belongs to the delimiter may be
  // removed, so these two bytes must survive.
  const uint8_t jpeg[] = {0xff, 0xd8, 0x00, 0x0d, 0x0a};
  form.addFile("p.jpg", "image/jpeg", jpeg);
  const Data body = form.finish();
  const auto fields =
      parseFormBody("Multipart/Form-Data; boundary=\"B0undary\"",
                    std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[0].name, "api_key");
  EXPECT_EQ((*fields)[0].value, "k");
  EXPECT_FALSE((*fields)[0].filename);
  EXPECT_EQ((*fields)[1].value, "{\"x\": \"a\r\n--B0und\"}");
  EXPECT_EQ((*fields)[2].filename, std::optional<std::string>("p.jpg"));
  EXPECT_EQ((*fields)[2].contentType, "image/jpeg");
  EXPECT_EQ((*fields)[2].value, std::string("\xff\xd8\x00\x0d\x0a", 5));

  // "+" becomes a space and "%26" an ampersand, the empty piece between "&&" is skipped, "b" gets
  // an empty value, and the last piece splits at its first "=", keeping the second in the value.
  const auto encoded = parseFormBody("application/x-www-form-urlencoded", "a=1+2%26&&b&c=%C3%A9=");
  ASSERT_TRUE(encoded);
  ASSERT_EQ(encoded->size(), 3u);
  EXPECT_EQ((*encoded)[0].value, "1 2&");
  EXPECT_EQ((*encoded)[1].name, "b");
  EXPECT_EQ((*encoded)[1].value, "");
  EXPECT_EQ((*encoded)[2].value, "\xC3\xA9=");

  const std::pair<const char*, std::string> notForms[] = {
      {"text/plain", "a=1"},
      {"multipart/form-data", "--x\r\n\r\n\r\n--x--"},  // no boundary named
      {"multipart/form-data; boundary=x", "no delimiter"},
      {"multipart/form-data; boundary=x", "--x\r\nname: a\r\n"},            // headers never end
      {"multipart/form-data; boundary=x", "--x\r\n\r\nvalue without end"},  // part never ends
      {"multipart/form-data; boundary=x", "--xjunk"},
  };
  for (const auto& [type, text] : notForms) EXPECT_FALSE(parseFormBody(type, text)) << text;
  std::string many;
  // The "<=" makes one field more than the limit, so the body is refused as a whole and not cut
  // short.
  for (size_t i = 0; i <= kMaxFormFields; ++i) many += "a=1&";
  EXPECT_FALSE(parseFormBody("application/x-www-form-urlencoded", many));
}

TEST(SignedFormTest, PacerStartsThreeInTwoSecondsAndFlushesTheRest) {
  RunLoop& loop = RunLoop::current();
  auto clock = std::make_shared<ManualClock>();
  loop.setClock(clock);
  {
    RequestPacer pacer(loop, 2.0, 3);
    std::vector<CountingRequest> requests(6);
    // Three requests start at 0, 0.25 and 0.5 s and the fourth is queued. The clock stands at 1 s
    // after the loop.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(pacer.perform(requests[i], true), i < 3) << i;
      clock->advance(0.25);
    }
    EXPECT_EQ(requests[3].starts, 0);
    EXPECT_FALSE(pacer.perform(requests[4], false));  // refused, not queued
    EXPECT_EQ(pacer.queuedCount(), 1u);
    clock->advance(0.99);  // 1.99 s after the first
    loop.runFor(0);
    EXPECT_EQ(requests[3].starts, 0);
    clock->advance(0.01);  // 2 s: a new burst begins with the held request
    loop.runFor(0);
    EXPECT_EQ(requests[3].starts, 1);
    EXPECT_EQ(pacer.queuedCount(), 0u);
    // A request that goes away before its turn is not started.
    EXPECT_TRUE(pacer.perform(requests[4], true));
    EXPECT_TRUE(pacer.perform(requests[5], true));
    // The held request took the first place of the new burst and 4 and 5 the other two, so this
    // one is queued until forget() removes it. Its count stays at the 1 from the first burst.
    EXPECT_FALSE(pacer.perform(requests[0], true));
    pacer.forget(requests[0]);
    clock->advance(2.0);
    loop.runFor(0);
    EXPECT_EQ(requests[0].starts, 1);
  }
  // The pacer's timer went with it.
  clock->advance(5);
  // The pacer is already destroyed; a timer still registered would fire now and reach a dead
  // object.
  loop.runFor(0);
  loop.setClock(nullptr);
}

TEST(SignedFormTest, ErrorResponseCarriesCodeMessageAndRequestArgs) {
  const char xml[] =
      "<error_response><error_code> 102x</error_code><error_msg>Session key invalid</error_msg>"
      "<request_args list=\"true\"><arg><key>method</key><value>m</value></arg></request_args>"
      "</error_response>";
  // The length leaves out the zero byte that ends the string literal.
  std::optional<xml::XmlElement> root = xml::parseXml(Data(xml, xml + sizeof xml - 1), nullptr);
  ASSERT_TRUE(root);
  const Value value = xml::replyValueOf(*root);
  std::optional<Error> error = xml::replyErrorOf(root->name, value, u"api.host");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), u"api.host");
  // The code is written " 102x": the leading space and the trailing letter must not spoil the
  // number.
  EXPECT_EQ(error->code(), 102);
  EXPECT_EQ(error->localizedDescription(), u"Session key invalid");
  ASSERT_NE(error->userInfo(), nullptr);
  const Value& args = (*error->userInfo())[Value(String(u"request_args"))];
  ASSERT_TRUE(args.isArray());
  EXPECT_EQ(args[0][Value(String(u"key"))], Value(String(u"method")));
  // The root element's name decides: the same content under another name is no error.
  EXPECT_FALSE(xml::replyErrorOf(u"users_getInfo_response", value, u"api.host"));
  // No code, no arguments: code 0, no user information.
  EXPECT_EQ(xml::replyErrorOf(u"error_response", Value(kNull), u"h")->userInfo(), nullptr);
}

}  // namespace
}  // namespace platform
