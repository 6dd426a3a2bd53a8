/*
 * Turns a layout kept as a resource into a live form, and runs the application that shows it. The
 * TForm constructor parses the text, reads the form's own properties, creates its window, then
 * makes each child control inside that window. TApplication runs the message loop, and its
 * HandleEvent turns an exception from an event handler into a message box. Whatever depends on the
 * platform goes through TheWidgetSet().
 */
#include "vcl/forms.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string_view>

#include "survey/utf8.h"
#include "vcl/dialogs.h"
#include "vcl/grids.h"
#include "vcl/letter_case.h"
#include "vcl/stdctrls.h"

namespace {

TApplication theApplication;
TScreen theScreen;

using ControlFactory = TControl* (*)(TComponent* owner);

// Gives each class in the table below a creator of one common type. The caller must not delete the
// result: the owner destroys it.
template <class T>
TControl* Make(TComponent* owner) {
  return new T(owner);
}

// The control classes a description may name.
const std::map<std::string, ControlFactory, std::less<>> kControlClasses = {
    {"TStringGrid", &Make<TStringGrid>},
    {"TLabel", &Make<TLabel>},
    {"TButton", &Make<TButton>},
};

// Lets a resource name such as TFORM1 match the class TForm1. The lambda takes unsigned char
// because toupper is undefined for the negative values a plain char may hold.
std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Encodes one code point in one to four bytes. U+00E9 takes the second branch: 0xE9 >> 6 is 3,
// which gives 0xC3, and 0xE9 & 0x3F is 0x29, which gives 0xA9.
void AppendUtf8(std::string& text, char32_t code) {
  const auto put = [&text](char32_t bits) { text.push_back(static_cast<char>(bits)); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}

}  // namespace

TApplication* Application = &theApplication;
TScreen* Screen = &theScreen;

// --- TForm ---

TForm::TForm(TComponent* owner, const std::string& resourceName, PublishedMethods methods)
    : TControl(owner) {
  const auto text = vcl::TheWidgetSet().LoadResourceText(resourceName);
  if (!text) throw EResNotFound("Resource " + resourceName + " not found");

  const ObjectDescription root = ParseFormDescription(*text, resourceName);
  const StreamContext context{resourceName, [&methods](const std::string& name) -> TNotifyEvent {
                                for (const auto& [published, handler] : methods) {
                                  if (published == name) return handler;
                                }
                                return nullptr;
                              }};
  // A resource is named after its form's class; anything else is another form's layout.
  if (UpperCase(root.className) != UpperCase(resourceName)) {
    throw DescriptionError(resourceName, root.line,
                           "describes a '" + root.className + "', not this form");
  }

  // ReadChildren needs both the name and the window: it refuses a child that has the form's name,
  // and creates each child's widget in the window.
  SetName(root.name);
  for (const PropertyDescription& property : root.properties) ReadProperty(property, context);
  AttachNative(vcl::TheWidgetSet().CreateFormWindow(*this));
  ReadChildren(root, context);
}

TForm::~TForm() {
  Application->FormDestroyed(this);
  // The controls' native widgets live inside this form's window.
  DestroyComponents();
}

void TForm::ReadChildren(const ObjectDescription& root, const StreamContext& context) {
  for (const ObjectDescription& child : root.children) {
    const auto factory = kControlClasses.find(child.className);
    if (factory == kControlClasses.end()) {
      throw DescriptionError(context.sourceName, child.line,
                             "unknown class '" + child.className + "'");
    }
    if (FindComponent(child.name) != nullptr || child.name == Name()) {
      throw DescriptionError(context.sourceName, child.line,
                             "a component named '" + child.name + "' already exists");
    }
    if (!child.children.empty()) {
      throw DescriptionError(context.sourceName, child.children.front().line,
                             "a '" + child.className + "' cannot hold other controls");
    }
    TControl* control = factory->second(this);
    control->SetName(child.name);
    for (const PropertyDescription& property : child.properties) {
      control->ReadProperty(property, context);
    }
    // Comes after the properties, because the widget is built from the control's state at this
    // moment.
    control->CreateNative(Window());
  }
  // A label placed itself before the controls described after it were there
  // to keep clear of.
  for (TComponent* component : Components()) {
    if (auto* label = dynamic_cast<TLabel*>(component)) {
      label->SetBounds(label->Left(), label->Top(), label->Width(), label->Height());
    }
  }
}

void TForm::MissingComponent(const std::string& name) const {
  throw EComponentError("Form '" + Name() + "' has no component '" + name +
                        "' of the expected class");
}

void TForm::ReadProperty(const PropertyDescription& property, const StreamContext& context) {
  const std::string& name = property.name;
  if (name == "Caption") {
    caption_ = context.String(property);
  } else if (name == "Color") {
    color_ = context.Identifier(property);
  } else if (name == "Font.Name") {
    font_.Name = context.String(property);
  } else if (name == "Font.Height") {
    font_.Height = context.Integer(property);
  } else if (name == "Font.Color") {
    font_.Color = context.Identifier(property);
  } else if (name == "Font.Charset") {
    font_.Charset = context.Identifier(property);
  } else if (name == "Font.Style") {
    // StreamContext has readers for integers, strings and identifiers but none for sets, so the
    // kind is checked here.
    if (property.value.kind != PropertyValue::Kind::kSet)
      context.Fail(property, "'Font.Style' takes a set");
    font_.Style = property.value.members;
  } else if (name == "Position") {
    const std::string value = context.Identifier(property);
    if (value == "poDesigned") {
      position_ = poDesigned;
    } else if (value == "poDefault") {
      position_ = poDefault;
    } else if (value == "poScreenCenter") {
      position_ = poScreenCenter;
    } else if (value == "poDesktopCenter") {
      position_ = poDesktopCenter;
    } else {
      context.Fail(property, "unknown position '" + value + "'");
    }
  } else if (name == "PixelsPerInch" || name == "TextHeight") {
    context.Integer(property);  // the design metrics; layouts are kept at 96 dpi
  } else {
    TControl::ReadProperty(property, context);
  }
}

// A form's window is made in its constructor instead, as a window of its own.
void TForm::CreateNative(vcl::NativeWindow&) {
  throw EComponentError("Form '" + Name() + "' cannot be placed inside another window");
}

// --- TApplication ---

TApplication::~TApplication() = default;

// Forms owned by the application go first, while the widget set their windows belong to is still
// running. Clearing the flag keeps a second call from shutting the widget set down twice.
void TApplication::Shutdown() {
  DestroyComponents();
  if (initialized_) vcl::TheWidgetSet().Shutdown();
  initialized_ = false;
}

void TApplication::Initialize() {
  if (initialized_) return;
  vcl::TheWidgetSet().Initialize();
  initialized_ = true;
}

// The result tells whether a handler is set, not whether it succeeded: one that throws has its
// error shown by HandleEvent, and the key still counts as used.
bool TForm::ShortCut(FormKey key) {
  if (!onShortCut_) return false;
  Application->HandleEvent([&] { onShortCut_(key); });
  return true;
}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  vcl::TheWidgetSet().RunMessageLoop(mainForm_->Window());
  // The pointer is tested again because the main form may have gone while the loop ran.
  if (mainForm_ != nullptr) mainForm_->Closed();
}

void TApplication::Queue(std::function<void()> call) const {
  vcl::TheWidgetSet().Queue(std::move(call));
}

void TApplication::ShowException(const Exception& error) const {
  vcl::TheWidgetSet().ShowMessageBox(Title(), ErrorBoxText(error.Message()),
                                     vcl::MessageKind::kError);
}

// Lets no exception of the handler reach the caller. One not derived from Exception gets a box
// with empty text, since nothing is known of its message.
void TApplication::HandleEvent(const std::function<void()>& handler) const {
  try {
    handler();
  } catch (const Exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(Exception(""));
  }
}

std::string TApplication::Title() const {
  return TitleFromExecutablePath(vcl::TheWidgetSet().ExecutablePath());
}

// --- TScreen ---

void TScreen::SetCursor(TCursor cursor) {
  // Only crAppStart shows the busy cursor; other values show the default one, though cursor_ keeps
  // what was asked for.
  cursor_ = cursor;
  vcl::TheWidgetSet().SetCursor(cursor == crAppStart ? vcl::Cursor::kBusy : vcl::Cursor::kDefault);
}

// Takes the file name up to its first full stop, keeps its first character and lowers the rest:
// "/opt/PortList.v2.exe" gives "Portlist". Both kinds of slash end a folder, and a path without
// one is taken whole as the name.
std::string TitleFromExecutablePath(const std::string& path) {
  const std::size_t folderEnd = path.find_last_of("/\\");
  std::string_view name(path);
  name.remove_prefix(folderEnd == std::string::npos ? 0 : folderEnd + 1);
  // A full stop is one byte in UTF-8, never part of another character's.
  name = name.substr(0, name.find('.'));
  std::string title;
  for (std::size_t i = 0; i < name.size();) {
    // A byte that starts no well-formed character is one of its own, kept
    // as it is: a Linux file name may hold any bytes.
    const survey::Utf8Character character = survey::FirstCharacter(name.substr(i));
    const std::size_t length = std::max<std::size_t>(character.length, 1);
    if (i == 0 || character.length == 0) {
      title.append(name.substr(i, length));
    } else {
      AppendUtf8(title, vcl::LowerCase(character.code));
    }
    i += length;
  }
  return title;
}

// Adds a full stop when the last byte sorts after '.', as letters and digits do: "Not found"
// becomes "Not found.", while "Stop!" stays as it is. The cast makes bytes above 0x7F count as
// large, so text ending in a non-ASCII character gets one too.
std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

// The text is shown as given; only ShowException passes its message through ErrorBoxText.
void ShowMessage(const std::string& text) {
  vcl::TheWidgetSet().ShowMessageBox(Application->Title(), text, vcl::MessageKind::kInformation);
}
