#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The accessibility interface: references to the user-interface elements of other applications
// (an application, its windows and everything inside them), their attributes, actions and
// messaging time-outs. Every call is a message to the element's application and answers an
// AXError; 0 is success. While this process is not trusted for accessibility every call answers
// kAXErrorAPIDisabled.
//
// Thread-safety: every function and method may be called from any thread. An AXElement is a
// cheap, copyable reference; copies share the one element object, and with it its messaging
// time-out.

namespace platform {

using AXError = std::int32_t;

inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorIllegalArgument = -25201;
inline constexpr AXError kAXErrorInvalidUIElement = -25202;
inline constexpr AXError kAXErrorCannotComplete = -25204;  // also: the messaging time-out passed
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorActionUnsupported = -25206;
inline constexpr AXError kAXErrorAPIDisabled = -25211;
inline constexpr AXError kAXErrorNoValue = -25212;

// The messaging time-out an element has until one is set for it, in seconds.
inline constexpr double kAXDefaultMessagingTimeout = 6.0;

struct AXPoint {
  double x = 0;
  double y = 0;
  bool operator==(const AXPoint&) const = default;
};
struct AXSize {
  double width = 0;
  double height = 0;
  bool operator==(const AXSize&) const = default;
};
struct AXRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const AXRange&) const = default;
};

class AXElement {
 public:
  struct Handle;

  // The element of the application with that pid (it need not exist: messages to it then fail).
  static AXElement application(pid_t pid);

  // The same element of the same application instance (whichever object refers to it).
  bool operator==(const AXElement& other) const;
  // Equal elements hash equally.
  std::size_t hash() const;

  // The pid of the element's application.
  pid_t pid() const;

  // Bounds every later message to this element object (and its copies) to that many seconds;
  // 0 restores the default. A message that takes longer answers kAXErrorCannotComplete once
  // the time has passed. Returns kAXErrorIllegalArgument for a negative time.
  AXError setMessagingTimeout(double seconds);

  explicit AXElement(std::shared_ptr<Handle> handle);
  const std::shared_ptr<Handle>& handle() const { return handle_; }

 private:
  std::shared_ptr<Handle> handle_;
};

// A URL value (a web page's address); not text, though it carries its absolute string.
struct AXURL {
  std::string absoluteString;
  bool operator==(const AXURL&) const = default;
};

// An explicit null: the attribute is there and says "none".
struct AXNull {
  bool operator==(const AXNull&) const = default;
};

// An attribute's value: text, numbers, a boolean, geometry, a range, another element, an array
// of values, a URL, or null.
struct AXValue {
  using Array = std::vector<AXValue>;
  std::variant<std::string, std::int64_t, double, bool, AXPoint, AXSize, AXRange, AXElement, Array,
               AXURL, AXNull>
      value;
  // Same kind and equal contents.
  bool operator==(const AXValue&) const = default;
};

// Standard attribute names.
inline constexpr const char* kAXRoleAttribute = "AXRole";
inline constexpr const char* kAXSubroleAttribute = "AXSubrole";
inline constexpr const char* kAXTitleAttribute = "AXTitle";
inline constexpr const char* kAXValueAttribute = "AXValue";
inline constexpr const char* kAXDescriptionAttribute = "AXDescription";
inline constexpr const char* kAXIdentifierAttribute = "AXIdentifier";
inline constexpr const char* kAXPositionAttribute = "AXPosition";  // AXPoint, global, y down
inline constexpr const char* kAXSizeAttribute = "AXSize";          // AXSize
inline constexpr const char* kAXChildrenAttribute = "AXChildren";
inline constexpr const char* kAXParentAttribute = "AXParent";
inline constexpr const char* kAXWindowsAttribute = "AXWindows";  // of an application
inline constexpr const char* kAXWindowNumberAttribute = "AXWindowNumber";
inline constexpr const char* kAXWindowAttribute = "AXWindow";  // the element's window
inline constexpr const char* kAXEnabledAttribute = "AXEnabled";
inline constexpr const char* kAXSelectedTextRangeAttribute = "AXSelectedTextRange";  // AXRange
inline constexpr const char* kAXProtectedContentAttribute = "AXProtectedContent";
inline constexpr const char* kAXManualAccessibilityAttribute = "AXManualAccessibility";
inline constexpr const char* kAXFocusedWindowAttribute = "AXFocusedWindow";  // of an application
inline constexpr const char* kAXFocusedUIElementAttribute = "AXFocusedUIElement";
inline constexpr const char* kAXURLAttribute = "AXURL";            // AXURL, of a web area
inline constexpr const char* kAXDocumentAttribute = "AXDocument";  // text: the document's URL

// The attribute's value. On success value holds it; otherwise value is left unchanged and the
// error says why: kAXErrorAttributeUnsupported (the element has no such attribute),
// kAXErrorNoValue, kAXErrorInvalidUIElement (the element is gone), kAXErrorCannotComplete (the
// application did not answer in time, or is not running), kAXErrorAPIDisabled.
AXError copyAttributeValue(const AXElement& element, std::string_view attribute, AXValue& value);

// The number of values of an array attribute (1 for any other attribute with a value). Errors as
// copyAttributeValue.
AXError getAttributeValueCount(const AXElement& element, std::string_view attribute,
                               std::int64_t& count);

// At most maxValues values of an array attribute from index on (fewer at its end; none past it).
// Errors as copyAttributeValue, and kAXErrorIllegalArgument for a negative index or count or an
// attribute that is not an array.
AXError copyAttributeValues(const AXElement& element, std::string_view attribute,
                            std::int64_t index, std::int64_t maxValues,
                            std::vector<AXValue>& values);

// The names of the actions the element supports (empty when none). Errors as copyAttributeValue.
AXError copyActionNames(const AXElement& element, std::vector<std::string>& names);

// Whether the attribute can be set. On success settable holds the answer; otherwise it is left
// unchanged and the error says why, as for copyAttributeValue.
AXError isAttributeSettable(const AXElement& element, std::string_view attribute, bool& settable);

// Sets the attribute. Returns kAXErrorAttributeUnsupported when the element has no such
// attribute or it cannot be set, kAXErrorIllegalArgument for a value of the wrong kind, other
// errors as copyAttributeValue.
AXError setAttributeValue(const AXElement& element, std::string_view attribute,
                          const AXValue& value);

// Asks the element to perform the named action ("AXPress"). Returns kAXErrorSuccess once the
// application took the request (what it then does is its own affair),
// kAXErrorActionUnsupported when the element offers no such action, other errors as
// copyAttributeValue.
AXError performAction(const AXElement& element, std::string_view action);

}  // namespace platform

template <>
struct std::hash<platform::AXElement> {
  std::size_t operator()(const platform::AXElement& element) const { return element.hash(); }
};
