/*
 * Keeps three scripts, a page template and four button pictures as constants and turns them into
 * strings, HTML and images on request. A script is converted on first use and then handed out by
 * reference; the page is formatted, and a picture goes through the decoder, on each call. The
 * scripts depend on one another by name: the boot script loads client.js and calls its clientInit,
 * or, while the client's version is no greater than "0.00.000", goes back to downloading until its
 * ten attempts are spent. A function renamed in one script must be renamed in the strings that
 * call it too.
 */
#include "halcyon/HCResources.h"

#include <cstdint>

#include "platform/foundation/Format.h"

namespace ombrix {
namespace {

// The boot script. Its start-up code is boot(identifier, device id, device UID, host
// version, client version); it asks the host through BridgeLib and is answered by the
// callbacks it names.
constexpr char kHCBootJS[] = R"JS(
var HC_SERVER_URL = BridgeLib.getServerURL();
var HC_REQUEST_URL = HC_SERVER_URL + "/req_js.htm";
var HC_TEST_URL = HC_SERVER_URL + "/test.htm";
var HC_REQUEST_TTL = 10;
var HC_DOWNLOAD_ATTEMPTS = 10;
var INIT = 0;
var IDLE = 1;
var g_boot = {};

function boot(identifier, deviceID, deviceUID, hostVersion, clientVersion) {
  BridgeLib.log("Booting Halcyon SDK v" + hostVersion + " running client v" + clientVersion);
  g_boot.identifier = identifier;
  g_boot.deviceID = deviceID;
  g_boot.deviceUID = deviceUID;
  g_boot.hostVersion = hostVersion;
  g_boot.clientVersion = clientVersion;
  g_boot.attempts = HC_DOWNLOAD_ATTEMPTS;
  BridgeLib.getContentControllerPropertyWithCallback("clientState", "downloadClient(%s);");
}

function downloadClient(state) {
  if (state != INIT) return;
  if (g_boot.attempts > 0) {
    g_boot.attempts--;
    BridgeLib.getNetworkReachabilityWithCallback(HC_TEST_URL, "beginClientDownloadForNetworkType(%d);");
  } else {
    setTimeout(abortDownload, 1000);
  }
}

function abortDownload() {
  BridgeLib.displayContent(false);
  BridgeLib.setContentControllerProperty("clientState", IDLE);
  BridgeLib.notifyDelegateConnectionFailed();
}

function clientRequestURL() {
  return HC_REQUEST_URL + "?" + [
    "pubappid=" + g_boot.identifier,
    "deviceid=" + g_boot.deviceID,
    "userid=" + g_boot.deviceUID,
    "hostversion=" + g_boot.hostVersion,
    "clientversion=" + g_boot.clientVersion
  ].join("&");
}

function beginClientDownloadForNetworkType(networkType) {
  if (networkType == 0) {
    handOverToClient();
    return;
  }
  BridgeLib.installScriptFromURL("client.js", clientRequestURL(), "reqJSCallback(%d, %s);",
                                 HC_REQUEST_TTL, "onReqJSTimeout();");
}

function reqJSCallback(success, version) {
  if (success) {
    if (version == g_boot.clientVersion) {
      BridgeLib.log("Device already has latest client.");
    } else {
      g_boot.clientVersion = version;
      BridgeLib.log("New client.js fetched. Version: " + version);
    }
  } else {
    BridgeLib.log("client.js failed to download properly.");
  }
  handOverToClient();
}

function onReqJSTimeout() {
  BridgeLib.log("reqJS request timed out.");
  handOverToClient();
}

function handOverToClient() {
  BridgeLib.getContentControllerPropertyWithCallback("clientState", "transferExecutionToClient(%s);");
}

function transferExecutionToClient(state) {
  if (state != INIT) return;
  if (String(g_boot.clientVersion) > "0.00.000") {
    BridgeLib.log("Transferring execution to client version " + g_boot.clientVersion);
    BridgeLib.loadScript("client.js", "clientInit(" + g_boot.identifier + ",'" + g_boot.deviceID +
                         "','" + g_boot.deviceUID + "','" + g_boot.hostVersion + "','" +
                         g_boot.clientVersion + "');");
  } else {
    downloadClient(state);
  }
}
)JS";

// The client the host has before it has fetched one.
constexpr char kHCClientJS[] = R"JS(
function clientInit(identifier, deviceID, deviceUID, hostVersion, clientVersion) {
  BridgeLib.log("Stub client, no initialization.");
}

function displayAd(networkType, preRoll) {
  BridgeLib.log("Stub client, no ads displayed.");
  BridgeLib.displayContent(false);
}
)JS";

// The debugger page; nothing in the host loads it.
constexpr char kHCDebuggerJS[] = R"JS(
var g_debugger = {};

function debuggerShow(html) {
  document.body.innerHTML = "<h3>HCSDK 2.0 Debugger</h3>" + html +
      "<p><button onclick='debuggerMenu()'>Menu</button></p>";
}

function debuggerMenu() {
  debuggerShow("<p><button onclick='debuggerLog()'>Log</button></p>" +
               "<p><button onclick='debuggerTables()'>Tables</button></p>" +
               "<p><button onclick='debuggerProperties()'>Properties</button></p>" +
               "<p><button onclick='debuggerShowAd()'>Show ad</button></p>" +
               "<p><button onclick='BridgeLib.displayContent(false)'>Exit</button></p>");
}

function debuggerLog() {
  BridgeLib.getLogContentsWithCallback("debuggerShow('<pre>' + %s + '</pre>');");
}

function debuggerTables() {
  BridgeLib.sqlExecuteWithCallback("SELECT name FROM sqlite_master WHERE type='table' ORDER BY NAME",
                                   "debuggerListTables(%s);");
}

function debuggerListTables(rows) {
  var names = eval(rows), html = "";
  for (var i = 0; i < names.length; i++) {
    html += "<p><button onclick=\"debuggerRows('" + names[i][0] + "')\">" + names[i][0] +
            "</button></p>";
  }
  debuggerShow(html);
}

function debuggerRows(table) {
  BridgeLib.sqlExecuteWithCallback("SELECT * FROM " + table, "debuggerShow('<pre>' + %s + '</pre>');");
}

function debuggerProperties() {
  BridgeLib.getControllerPropertyWithCallback("serverURL", "g_debugger.serverURL = %s;");
  BridgeLib.getControllerPropertyWithCallback("applicationID",
      "g_debugger.applicationID = %s; debuggerShowProperties();");
}

function debuggerShowProperties() {
  debuggerShow("<p>serverURL <input id='serverURL' value='" + g_debugger.serverURL + "'></p>" +
               "<p>applicationID <input id='applicationID' value='" + g_debugger.applicationID +
               "'></p><p><button onclick='debuggerSaveProperties()'>Save</button></p>");
}

function debuggerSaveProperties() {
  BridgeLib.setControllerProperty("serverURL", document.getElementById("serverURL").value);
  BridgeLib.setControllerProperty("applicationID", document.getElementById("applicationID").value);
  debuggerMenu();
}

function debuggerShowAd() {
  BridgeLib.loadScript("client.js", "displayAd()");
}
)JS";

constexpr char kHCVideoTemplate[] =
    "<html><head><meta name=\"viewport\" content=\"width=%d\"/><title>%s</title></head>"
    "<body style=\"background-color:black;margin:0px;width:100%%;height:100%%;\">"
    "<embed type=\"application/x-shockwave-flash\" src=\"%@\" width=\"%0.0f\" "
    "height=\"%0.0f\"></embed></body></html>";

// This must stay an array and not become a pointer, because backButton measures it with sizeof.
// The bytes include zeros, so a length found by searching for a terminator would stop too soon.
constexpr uint8_t kHCBackButtonPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x0a, 0x08, 0x06, 0x00, 0x00, 0x00, 0x89, 0xc7, 0x1f,
    0x80, 0x00, 0x00, 0x00, 0x23, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x20, 0x17, 0xfc,
    0x87, 0x02, 0x9c, 0x12, 0x58, 0x15, 0xfc, 0xc7, 0x02, 0x70, 0x4a, 0x90, 0xa6, 0x80, 0xa0, 0x15,
    0x44, 0x3b, 0x92, 0x28, 0x6f, 0xa2, 0x03, 0x00, 0x5c, 0xd1, 0x8f, 0x71, 0x28, 0xa7, 0xdb, 0xea,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
// The four tables differ in length: their last rows hold 12, 16, 11 and 15 bytes. A size taken
// from another table would cut this one short or read past its end.
constexpr uint8_t kHCBackButtonDisabledPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x0a, 0x08, 0x06, 0x00, 0x00, 0x00, 0x89, 0xc7, 0x1f,
    0x80, 0x00, 0x00, 0x00, 0x27, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x20, 0x17, 0x34,
    0x34, 0x34, 0x2c, 0x00, 0x61, 0x9c, 0x12, 0x58, 0x15, 0xa0, 0x4b, 0xc2, 0x15, 0x60, 0x93, 0x20,
    0x4d, 0x01, 0x41, 0x2b, 0x88, 0x76, 0x24, 0x51, 0xde, 0x44, 0x07, 0x00, 0xa2, 0xcb, 0x4c, 0x81,
    0xbc, 0x1a, 0x7a, 0x3a, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
constexpr uint8_t kHCForwardButtonPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x0a, 0x08, 0x06, 0x00, 0x00, 0x00, 0x89, 0xc7, 0x1f,
    0x80, 0x00, 0x00, 0x00, 0x22, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x20, 0x04, 0xfe,
    0x43, 0x01, 0x41, 0x05, 0x38, 0x15, 0xfe, 0xc7, 0x02, 0x08, 0x2a, 0x40, 0x51, 0x48, 0x96, 0x02,
    0xf2, 0x1c, 0xc9, 0x40, 0x2e, 0x00, 0x00, 0x96, 0xeb, 0x8f, 0x71, 0x4e, 0x00, 0x25, 0x6d, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
constexpr uint8_t kHCForwardButtonDisabledPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x0a, 0x08, 0x06, 0x00, 0x00, 0x00, 0x89, 0xc7, 0x1f,
    0x80, 0x00, 0x00, 0x00, 0x26, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x20, 0x04, 0x1a,
    0x1a, 0x1a, 0x16, 0x80, 0x30, 0x41, 0x05, 0x38, 0x15, 0xa2, 0x2b, 0xc0, 0x50, 0x84, 0x4d, 0x01,
    0x8a, 0x42, 0xb2, 0x14, 0x90, 0xe7, 0x48, 0x06, 0x72, 0x01, 0x00, 0xf4, 0xf8, 0x4c, 0x81, 0xeb,
    0xa0, 0xd7, 0xe6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// The one way from a table to an image, shared by the four button methods. It keeps no copy of the
// result, so a caller that draws a button often should hold on to the pointer it gets. What the
// decoder returns is passed on untested, a null pointer included.
std::shared_ptr<platform::Image> hcImage(const uint8_t* png, size_t size) {
  return platform::Image::decode(png, size);
}

}  // namespace

// The text is a function-local static: it is built by the first call, even when several threads
// make that call at once, and later calls return the same object. The reference therefore stays
// valid for as long as the program runs normally, and callers need no copy of their own.
const platform::String& HCResources::bootJS() {
  // The text is converted and not formatted. The "%s" and "%d" inside it belong to the callback
  // strings the script hands to BridgeLib, so passing it through platform::format would consume
  // them before the script runs. The raw literal opens with a line break, which stays in the text.
  static const platform::String text = platform::fromUtf8(kHCBootJS);
  return text;
}

// Built once, like the boot text. The stub has to define both clientInit and displayAd, since the
// boot script calls the first and the debugger script the second after loading "client.js". Its
// displayAd also calls displayContent(false), as the boot script does when it gives up.
const platform::String& HCResources::clientJS() {
  static const platform::String text = platform::fromUtf8(kHCClientJS);
  return text;
}

// Built once, like the other two. The JS delimiter of the raw literal is needed here: the script
// contains "displayAd()", whose closing bracket and quote would end a literal written without a
// delimiter.
const platform::String& HCResources::debuggerJS() {
  static const platform::String text = platform::fromUtf8(kHCDebuggerJS);
  return text;
}

// Fills the page template anew for each call and returns the result by value. The viewport width
// and the player's size are independent: a viewport of 320 with a player of 480 by 270 gives
// width=320 in the head and width="480" height="270" on the embedded player.
platform::String HCResources::youtubeTemplateHTML(int viewportWidth, const platform::String& title,
                                                  const platform::String& videoURL, double width,
                                                  double height) {
  // "%s" takes a narrow C string, while the title is a platform string, so it is converted first.
  // The local owns the characters that c_str() points to and must live until the format call is
  // done.
  const std::string titleText = platform::toUtf8(title);
  // The URL is passed as the string object itself, because its placeholder is "%@"; changing
  // either the placeholder or the argument alone would break the pairing.
  return platform::format(kHCVideoTemplate, viewportWidth, titleText.c_str(), videoURL, width,
                          height);
}

// The pointer and the size must name the same table. Each call hands the bytes to the decoder
// again, and the caller shares ownership of the image it gets.
std::shared_ptr<platform::Image> HCResources::backButton() {
  return hcImage(kHCBackButtonPng, sizeof kHCBackButtonPng);
}

// A separate picture rather than a dimmed drawing of the enabled one, so a change to the look of
// backButton has to be made in both tables.
std::shared_ptr<platform::Image> HCResources::backButtonDisabled() {
  return hcImage(kHCBackButtonDisabledPng, sizeof kHCBackButtonDisabledPng);
}

// Has its own table too; it is not backButton mirrored when drawn.
std::shared_ptr<platform::Image> HCResources::forwardButton() {
  return hcImage(kHCForwardButtonPng, sizeof kHCForwardButtonPng);
}

// Like its enabled twin it takes no state: the caller decides which of the two to show and asks
// for that one.
std::shared_ptr<platform::Image> HCResources::forwardButtonDisabled() {
  return hcImage(kHCForwardButtonDisabledPng, sizeof kHCForwardButtonDisabledPng);
}

}  // namespace ombrix
