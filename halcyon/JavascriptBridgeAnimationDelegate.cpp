/*
 * Runs the animation commands that a page's script sends, and writes the page script that sends
 * them. One table pairs selectors with functions and feeds both sides: bridgeScript() derives a
 * JavaScript function from a row's selector, and performCommandIfAnswered() looks the selector up
 * and calls the row's function with the delegate and the arguments. The functions lock the weakly
 * held view for the length of one command and do nothing once it is gone. While the view loads a
 * property list, commands queue in held_ and are replayed in order, by the view's load notice or
 * by the next command to arrive.
 */
#include "halcyon/JavascriptBridgeAnimationDelegate.h"

#include <cmath>
#include <map>
#include <vector>

#include "halcyon/HCLog.h"
#include "halcyon/HCValues.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::Array;
using platform::String;
using platform::Value;

using AnimSelf = JavascriptBridgeAnimationDelegate;

// The selector points at a string literal, so string views made from it stay valid for the life of
// the program. run is a plain function pointer, which is why the lambdas in the table capture
// nothing and receive the delegate as self.
struct JavascriptBridgeAnimationDelegate::Command {
  const char16_t* selector;
  void (*run)(AnimSelf& self, const Array& args);
};

namespace {

// An index past the end gives a shared absent value, so the handlers can read arguments by
// position without checking how many came. The reference points into args otherwise and must not
// outlive it.
const Value& animArg(const Array& args, size_t i) {
  static const Value absent;
  return i < args.size() ? args[i] : absent;
}

String animText(const Array& args, size_t i) {
  return hcTextValue(animArg(args, i));
}

float animNumber(const Array& args, size_t i) {
  return float(hcDoubleValue(animArg(args, i)));
}

// Layers are read as integers and used as unsigned numbers ("-1" is the highest layer).
uint32_t animLayer(const Array& args, size_t i) {
  // The cast keeps the low 32 bits: -1 becomes 4294967295, and 4294967296 becomes layer 0.
  return uint32_t(uint64_t(hcLongLongValue(animArg(args, i))));
}

// The sprite a command names, or null (logged) when the key names another kind.
HCSprite* animSprite(HCAnimationView& view, const String& key, const char* command) {
  // A key that names nothing returns null without a log line; a key of another kind is what gets
  // logged. The pointer returned does not own the sprite, so callers keep the view locked while
  // they use it.
  auto found = view.spriteInstanceWithKey(key, false);
  if (!found) return nullptr;
  if (HCSprite* sprite = found->asSprite()) return sprite;
  HCLogOutside("%s: %@ is not a sprite.", command, HCLogShort(key));
  return nullptr;
}

// Shared body of the three touch commands: argument 0 is the sprite key, 1 the callback text, 2
// the path checking flag. The flag goes to the sprite and not to the one callback, so a later
// touch command on the same sprite sets it again.
void animSetCallback(AnimSelf& self, const Array& args, const char* command,
                     void (HCSprite::*setter)(std::optional<String>)) {
  auto view = self.animationView();
  if (!view) return;
  HCSprite* sprite = animSprite(*view, animText(args, 0), command);
  if (!sprite) return;
  (sprite->*setter)(animText(args, 1));
  sprite->setUsePathChecking(hcBoolValue(animArg(args, 2)));
}

// Places the named object. Without alpha the transform (opacity 1) comes before the
// placement; with alpha the transform and alpha follow it, and `useFill` first replaces the
// shape by one filled with the pattern key.
void animRefused(const char* command, const String& spriteKey) {
  // Logs and nothing more; the caller goes on. The placement with alpha and the clipping command
  // still apply the transform to the object after a refusal.
  HCLogOutside("%s: %@ cannot hold the object (it would hold itself or nest too deep).", command,
               HCLogShort(spriteKey));
}

// Arguments by position: object key, sprite key, layer, transform, then alpha and the pattern key
// for the longer forms. The kind of the sprite is checked before anything changes, so a wrong key
// leaves the object as it was.
void animPlace(AnimSelf& self, const Array& args, bool withAlpha, bool useFill) {
  const char* command = "bridge_placeObject";
  auto view = self.animationView();
  if (!view) return;
  std::shared_ptr<HCCharacter> object = view->characterInstanceWithKey(animText(args, 0));
  if (!object) return;
  const String spriteKey = animText(args, 1);
  // A missing sprite is not treated like a key of the wrong kind: the command goes on without
  // placing, and the object still gets its transform. The holder keeps the sprite alive until the
  // command ends.
  auto spriteHolder = view->spriteInstanceWithKey(spriteKey, false);
  if (spriteHolder && !spriteHolder->asSprite()) {
    HCLogOutside("%s: %@ is not a sprite.", command, HCLogShort(spriteKey));
    return;
  }
  HCSprite* sprite = spriteHolder ? spriteHolder->asSprite() : nullptr;
  const uint32_t layer = animLayer(args, 2);
  if (!withAlpha) {
    // Passing 1.0 resets an opacity set earlier, unlike the form with alpha, where "null" or -1
    // keeps it.
    AnimSelf::setTransform(animArg(args, 3), Value(1.0), object.get());
    if (sprite && !sprite->placeObj(object, layer)) animRefused(command, spriteKey);
    return;
  }
  if (useFill) {
    // libraryKey() is optional and is dereferenced just below, so this check has to come first.
    if (!object->asShape() || !object->libraryKey()) {
      HCLogOutside("%s: %@ is not a shape.", command, HCLogShort(animText(args, 0)));
      return;
    }
    // The old object stays owned by this variable until the call returns, so its own keys can be
    // passed in. From here on the placement and the transform act on the shape that came back.
    object =
        view->shapeInstanceWithKey(object->instanceKey(), *object->libraryKey(), animText(args, 5));
  }
  if (sprite && !sprite->placeObj(object, layer)) animRefused(command, spriteKey);
  AnimSelf::setTransform(animArg(args, 3), animArg(args, 4), object.get());
}

// The object is found by its layer in the sprite and not by its key. A layer holding nothing ends
// the command quietly.
void animMove(AnimSelf& self, const Array& args, bool withAlpha) {
  auto view = self.animationView();
  if (!view) return;
  HCSprite* sprite = animSprite(*view, animText(args, 0), "bridge_moveObjectInSprite");
  if (!sprite) return;
  HCCharacter* child = sprite->objectAtLayer(animLayer(args, 1));
  if (!child) return;
  // Without alpha an absent value is passed, so the opacity stays as it is; placing without alpha
  // sets it to 1 instead.
  AnimSelf::setTransform(animArg(args, 2), withAlpha ? animArg(args, 3) : Value(), child);
}

// A property the command may set on the character; false (logged) for any other.
bool animSetProperty(HCCharacter& character, const String& property, const Value& value) {
  // Null for a character that is not a sprite. The sprite properties then fall through to false,
  // and the caller logs them just like an unknown name.
  HCSprite* sprite = character.asSprite();
  if (property == u"opacity") {
    character.setOpacity(float(hcDoubleValue(value)));
  } else if (property == u"name") {
    character.setName(hcTextValue(value));
  } else if (property == u"clipDepth") {
    character.setClipDepth(uint32_t(uint64_t(hcLongLongValue(value))));
  } else if (sprite && property == u"usePathChecking") {
    sprite->setUsePathChecking(hcBoolValue(value));
  } else if (sprite && property == u"touchBeganCallback") {
    sprite->setTouchBeganCallback(hcTextValue(value));
  } else if (sprite && property == u"touchMovedCallback") {
    sprite->setTouchMovedCallback(hcTextValue(value));
  } else if (sprite && property == u"touchEndedCallback") {
    sprite->setTouchEndedCallback(hcTextValue(value));
  } else {
    return false;
  }
  return true;
}

// In the order the page library lists them.
const std::vector<AnimSelf::Command>& animCommands() {
  // Built on first use and not changed afterwards. The lookup map and held_ keep pointers to its
  // elements, which would dangle if the vector grew later.
  static const std::vector<AnimSelf::Command> table = {
      {u"bridge_initializeAnimation",
       [](AnimSelf& self, const Array&) {
         HCLog("bridge_initializeAnimation");
         HCAnimationCommands::Owner* content = self.owner();
         if (!content) return;
         content->prepareAnimationView(true);
         // setAnimationView() accepts an HCAnimationView and stores null for another kind of view,
         // so the block below is skipped when the owner's view is a stand-by of another class.
         self.setAnimationView(content->animationView());
         if (auto view = self.animationView()) {
           // The first frame is drawn before the delegate is set, so on a view that has no
           // delegate yet nothing from this render is reported here.
           view->renderScene();
           view->setDelegate(&self);
         }
       }},
      {u"bridge_finalizeAnimation",
       [](AnimSelf& self, const Array&) {
         HCLog("bridge_finalizeAnimation");
         // Detaches and forgets the view without destroying it, since the reference is weak. Later
         // commands find no view and do nothing.
         self.setAnimationView(nullptr);
       }},
      {u"bridge_hideAnimation",
       [](AnimSelf& self, const Array&) {
         if (auto view = self.animationView()) view->setHidden(true);
       }},
      {u"bridge_showAnimation",
       [](AnimSelf& self, const Array&) {
         if (auto view = self.animationView()) view->setHidden(false);
       }},
      {u"bridge_loadPropertyListFromFile:",
       [](AnimSelf& self, const Array& args) {
         // This can put the view into its loading state; from then on performCommandIfAnswered()
         // holds what follows.
         if (auto view = self.animationView()) view->loadPropertiesFromFile(animText(args, 0));
       }},
      {u"bridge_showFrame",
       [](AnimSelf& self, const Array&) {
         if (auto view = self.animationView()) view->renderScene();
       }},
      {u"bridge_showFrameWithCallback:",
       [](AnimSelf& self, const Array& args) {
         if (auto view = self.animationView()) {
           // The context has to be in place before the render it belongs to. A new string object
           // is made per request, so animationViewPerformedAction() can tell two requests apart
           // even when their texts are equal.
           view->setRenderContext(std::make_shared<const String>(animText(args, 0)));
           view->renderScene();
         }
       }},
      {u"bridge_setAnimationViewHidden:",
       [](AnimSelf& self, const Array& args) {
         if (auto view = self.animationView()) view->setHidden(hcBoolValue(animArg(args, 0)));
       }},
      {u"bridge_setAnimationViewFrameX:y:width:height:",
       [](AnimSelf& self, const Array& args) {
         if (auto view = self.animationView())
           view->setFrame(platform::Rect(animNumber(args, 0), animNumber(args, 1),
                                         animNumber(args, 2), animNumber(args, 3)));
       }},
      {u"bridge_newSprite:",
       [](AnimSelf& self, const Array& args) {
         // Called for its effect, the result is dropped. The other sprite lookups of this command
         // set pass false here.
         if (auto view = self.animationView()) view->spriteInstanceWithKey(animText(args, 0), true);
       }},
      {u"bridge_newShape:fromLibraryShape:",
       [](AnimSelf& self, const Array& args) {
         if (auto view = self.animationView())
           view->shapeInstanceWithKey(animText(args, 0), animText(args, 1), true);
       }},
      {u"bridge_setSprite:touchBeganCallback:complex:",
       [](AnimSelf& self, const Array& args) {
         animSetCallback(self, args, "bridge_setSprite:touchBeganCallback:complex:",
                         &HCSprite::setTouchBeganCallback);
       }},
      {u"bridge_setSprite:touchMovedCallback:complex:",
       [](AnimSelf& self, const Array& args) {
         animSetCallback(self, args, "bridge_setSprite:touchMovedCallback:complex:",
                         &HCSprite::setTouchMovedCallback);
       }},
      {u"bridge_setSprite:touchEndedCallback:complex:",
       [](AnimSelf& self, const Array& args) {
         animSetCallback(self, args, "bridge_setSprite:touchEndedCallback:complex:",
                         &HCSprite::setTouchEndedCallback);
       }},
      {u"bridge_setObject:property:value:",
       [](AnimSelf& self, const Array& args) {
         auto view = self.animationView();
         if (!view) return;
         auto character = view->characterInstanceWithKey(animText(args, 0));
         if (!character) return;
         if (!animSetProperty(*character, animText(args, 1), animArg(args, 2)))
           HCLogOutside("bridge_setObject:property:value: %@ has no settable property %@.",
                        HCLogShort(animText(args, 0)), HCLogShort(animText(args, 1)));
       }},
      {u"bridge_placeObject:inSprite:layer:transform:",
       [](AnimSelf& self, const Array& args) { animPlace(self, args, false, false); }},
      {u"bridge_placeObject:inSprite:layer:transform:alpha:",
       [](AnimSelf& self, const Array& args) { animPlace(self, args, true, false); }},
      {u"bridge_placeObject:inSprite:layer:transform:alpha:useFill:",
       [](AnimSelf& self, const Array& args) { animPlace(self, args, true, true); }},
      {u"bridge_placeClippingObject:inSprite:firstLayer:lastLayer:transform:",
       [](AnimSelf& self, const Array& args) {
         auto view = self.animationView();
         if (!view) return;
         HCSprite* sprite = animSprite(*view, animText(args, 1), "bridge_placeClippingObject");
         if (!sprite) return;
         auto object = view->characterInstanceWithKey(animText(args, 0));
         // Unlike the plain placement, a missing object is logged.
         if (!object) {
           HCLogOutside("bridge_placeClippingObject: no object %@.", HCLogShort(animText(args, 0)));
           return;
         }
         // The last layer is turned into a distance from the first: layers 3 to 7 pass 3 and 4.
         const uint32_t first = animLayer(args, 2), last = animLayer(args, 3);
         if (!sprite->placeClippingObj(object, first, last - first))
           animRefused("bridge_placeClippingObject", animText(args, 1));
         AnimSelf::setTransform(animArg(args, 4), Value(1.0), object.get());
       }},
      {u"bridge_clearLayer:forObject:",
       [](AnimSelf& self, const Array& args) {
         auto view = self.animationView();
         if (!view) return;
         // The layer comes first and the sprite key second, the reverse of the move commands.
         if (HCSprite* sprite = animSprite(*view, animText(args, 1), "bridge_clearLayer"))
           sprite->removeObjectAtLayer(animLayer(args, 0));
       }},
      {u"bridge_moveObjectInSprite:layer:transform:",
       [](AnimSelf& self, const Array& args) { animMove(self, args, false); }},
      {u"bridge_moveObjectInSprite:layer:transform:alpha:",
       [](AnimSelf& self, const Array& args) { animMove(self, args, true); }},
  };
  return table;
}

}  // namespace

// The view may outlive this object and holds a bare pointer to it. The pointer is cleared if it
// still points here, so a delegate set by someone else is left in place.
JavascriptBridgeAnimationDelegate::~JavascriptBridgeAnimationDelegate() {
  if (auto view = animationView_.lock())
    if (view->delegate() == this) view->setDelegate(nullptr);
}

// Splits a selector at its colons. "bridge_newShape:fromLibraryShape:" becomes
// newShapeFromLibraryShape(a_newShape, a_fromLibraryShape), which sends bridge_newShape:"key"
// fromLibraryShape:"library"; as one text. The script calls sendCommand without defining it, so
// the page has to supply it.
String JavascriptBridgeAnimationDelegate::bridgeScript() const {
  platform::String js = u"var BridgeGraphics = function()\n{\n\tvar self = {};\n";
  const platform::String prefix = u"bridge_";
  for (const Command& c : animCommands()) {
    const platform::String name = c.selector;
    // The prefix is cut off by its length further down, so a name without it must not get that
    // far.
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    platform::String function, parameters, command;
    if (name.find(u':') == platform::String::npos) {
      function = name.substr(prefix.size());
      command = name;
    } else {
      size_t start = 0;
      for (size_t i = 0, colon; (colon = name.find(u':', start)) != platform::String::npos; ++i) {
        platform::String part = name.substr(start, colon - start);
        start = colon + 1;
        const platform::String bare = i == 0 ? part.substr(prefix.size()) : part;
        const platform::String parameter = u"a_" + bare;
        if (i == 0) {
          function = bare;
        } else {
          platform::String upper = part;
          // Raises an ASCII first letter: "y" (121) becomes "Y" (89), so
          // setAnimationViewFrameX:y:width:height: gives setAnimationViewFrameXYWidthHeight.
          // Joining the parts this way keeps placements with and without alpha under different
          // names.
          if (!upper.empty() && upper[0] >= u'a' && upper[0] <= u'z') upper[0] -= 32;
          function += upper;
          parameters += u", ";
          command += u" ";
        }
        parameters += parameter;
        command += part + u":\\\"\"+" + parameter + u"+\"\\\"";
      }
    }
    js += u"\tself." + function + u" = function(" + parameters + u")\n\t{\n\t\tsendCommand(\"" +
          command + u";\");\n\t}\n\n";
  }
  // The closing call runs the function at once, so BridgeGraphics is the object it returns.
  js += u"\treturn self;\n}();";
  return js;
}

namespace {

// The command of the selector, by one lookup; null for one of another command set.
const AnimSelf::Command* animCommandFor(platform::StringView selector) {
  // Keys are views of the table's literals and values point at its rows, both of which outlive the
  // map.
  static const auto bySelector = [] {
    std::map<platform::StringView, const AnimSelf::Command*> made;
    for (const AnimSelf::Command& c : animCommands()) made.emplace(c.selector, &c);
    return made;
  }();
  const auto it = bySelector.find(selector);
  return it == bySelector.end() ? nullptr : it->second;
}

}  // namespace

bool JavascriptBridgeAnimationDelegate::respondsToCommand(const String& selector) const {
  return animCommandFor(selector) != nullptr;
}

void JavascriptBridgeAnimationDelegate::performCommand(const String& selector,
                                                       const Array& arguments) {
  performCommandIfAnswered(selector, arguments);
}

// True means that the selector belongs to this set, not that the command ran: a held or a dropped
// command also returns true.
bool JavascriptBridgeAnimationDelegate::performCommandIfAnswered(const String& selector,
                                                                 const Array& arguments) {
  OMBRIX_CHECK_MAIN_THREAD();
  const Command* c = animCommandFor(selector);
  if (!c) return false;
  // Anything left waiting goes first, for instance when the view vanished while loading and no
  // notice came. This keeps the order of arrival.
  runHeldCommands();
  // The second test keeps a new command from overtaking older ones that still wait.
  if (listUnderWay() || !held_.empty()) {
    if (held_.size() >= kMaxHeldCommands) {
      HCLogOutside("%@: too many commands wait for the animation list; dropped.",
                   HCLogShort(selector));
      return true;
    }
    held_.emplace_back(c, arguments);
    return true;
  }
  c->run(*this, arguments);
  return true;
}

// Without a view this is false, so waiting commands are not stuck behind a load that can no longer
// end.
bool JavascriptBridgeAnimationDelegate::listUnderWay() const {
  auto view = animationView();
  return view && view->isLoadingProperties();
}

// In order, until one of them starts another fetch (or nothing waits); a view that went away
// while fetching lets the rest run (they then find no view).
void JavascriptBridgeAnimationDelegate::runHeldCommands() {
  // The state is tested again after each command. With A, a load and B waiting, A and the load
  // run, and B stays if the load started a fetch.
  while (!held_.empty() && !listUnderWay()) {
    // The entry is taken out before it runs, because a command may lead back into this method and
    // must not find itself still queued.
    auto [command, arguments] = std::move(held_.front());
    held_.pop_front();
    command->run(*this, arguments);
  }
}

void JavascriptBridgeAnimationDelegate::animationViewDidLoadProperties(HCAnimationView& view) {
  // A notice from a view that has since been replaced is ignored.
  if (animationView().get() == &view) runHeldCommands();
}

std::shared_ptr<platform::View> JavascriptBridgeAnimationDelegate::makeAnimationView(
    const platform::Rect& frame, const std::optional<platform::URL>& baseURL) {
  if (auto view = HCAnimationView::create(frame)) {
    view->setBaseURL(baseURL);
    return view;
  }
  HCLog("The animation view could not be made; animations are not shown.");
  return HCAnimationCommands::makeAnimationView(frame, baseURL);
}

void JavascriptBridgeAnimationDelegate::setAnimationViewBaseURL(
    platform::View& view, const std::optional<platform::URL>& baseURL) {
  // A view from the fallback in makeAnimationView() may be of another class and is then left
  // alone.
  if (auto* animation = dynamic_cast<HCAnimationView*>(&view)) animation->setBaseURL(baseURL);
}

// The old view is locked before the member is overwritten, and loses its delegate only if it
// differs from the new one and still points here. The new view gets no delegate from this method;
// bridge_initializeAnimation sets it.
void JavascriptBridgeAnimationDelegate::setAnimationView(std::shared_ptr<platform::View> view) {
  auto old = animationView_.lock();
  auto animation = std::dynamic_pointer_cast<HCAnimationView>(view);
  if (old && old != animation && old->delegate() == this) old->setDelegate(nullptr);
  animationView_ = animation;
}

void JavascriptBridgeAnimationDelegate::setTransform(const Value& transform, const Value& alpha,
                                                     HCCharacter* character) {
  if (!character) return;
  if (!transform.isAbsent()) {
    const String text = hcTextValue(transform);
    if (text != u"null") {
      std::vector<String> parts;
      size_t start = 0;
      // The loop collects the parts that end in a comma and the line after it the last one:
      // "1,0,0,1,10,20" gives five and one. A trailing comma adds an empty seventh part, so the
      // transform is not applied.
      for (size_t comma; (comma = text.find(u',', start)) != String::npos; start = comma + 1)
        parts.push_back(text.substr(start, comma - start));
      parts.push_back(text.substr(start));
      if (parts.size() == 6) {
        float m[6];
        for (size_t i = 0; i < 6; ++i) m[i] = float(hcDoubleValue(Value(parts[i])));
        character->setTransform({m[0], m[1], m[2], m[3], m[4], m[5]});
      }
    }
  }
  if (!alpha.isAbsent() && !(alpha.isString() && alpha.string() == u"null")) {
    const float value = float(hcDoubleValue(alpha));
    // -1 is exact as a float, so the comparison is reliable; 0.5 is set, -1 keeps the opacity.
    if (value != -1) character->setOpacity(value);
  }
}

void JavascriptBridgeAnimationDelegate::animationViewPerformedAction(
    HCAnimationView& view, const std::shared_ptr<const String>& context) {
  if (!context) return;
  // The reference may be to the view's own member, which the page's script can replace while it
  // runs. This copy keeps the text alive until the end.
  std::shared_ptr<const String> statement = context;
  if (bridge_) bridge_->sendJavascriptCommand(*statement);
  // Compares the objects and not their texts: if the script asked for another frame with a
  // callback, the new context stays.
  if (view.renderContext() == statement) view.setRenderContext(nullptr);
}

}  // namespace ombrix
