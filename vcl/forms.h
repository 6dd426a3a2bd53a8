// Forms built from a form description, and the application object that
// creates them, runs the message loop and shows errors nobody else handled.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vcl/controls.h"
#include "vcl/widget_set.h"

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};

enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter };

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;  // negative: character height in pixels
  std::string Color = "clWindowText";
  std::string Charset = "DEFAULT_CHARSET";
  std::vector<std::string> Style;
};

// The keys a form hears before the control with the focus does, as short
// cuts that work wherever the focus is in it.
enum class FormKey { kF5 };

// The methods a form lets its description name as event handlers.
using PublishedMethods = std::vector<std::pair<std::string, TNotifyEvent>>;

class TForm : public TControl {
 public:
  // Loads the description carried as resource `resourceName`, creates the
  // window and every control in it, and binds the events it names.
  TForm(TComponent* owner, const std::string& resourceName, PublishedMethods methods);
  ~TForm() override;

  const std::string& Caption() const { return caption_; }
  const TFont& Font() const { return font_; }
  const std::string& Color() const { return color_; }
  TPosition Position() const { return position_; }

  vcl::NativeWindow& Window() const { return *static_cast<vcl::NativeWindow*>(Native()); }

  // What the form does with a short cut; an error it raises is shown in the
  // error box, as a click's is.
  void SetOnShortCut(std::function<void(FormKey key)> handler) { onShortCut_ = std::move(handler); }
  // The native side reports a short cut pressed anywhere in the window;
  // true when the form had something to do with it, and the key is spent.
  bool ShortCut(FormKey key);

  // The described control called `name`; an EComponentError when there is
  // none of that class, so a description out of step with its form fails at
  // once rather than on first use.
  template <class T>
  T* Component(const std::string& name) const {
    auto* component = dynamic_cast<T*>(FindComponent(name));
    if (component == nullptr) MissingComponent(name);
    return component;
  }

  void ReadProperty(const PropertyDescription& property, const StreamContext& context) override;
  void CreateNative(vcl::NativeWindow& parent) override;

  // The main form's window was closed and the loop has ended: what the form
  // still has going must stop now, before the program ends.
  virtual void Closed() {}

 private:
  [[noreturn]] void MissingComponent(const std::string& name) const;
  void ReadChildren(const ObjectDescription& root, const StreamContext& context);

  std::string caption_;
  std::string color_ = "clBtnFace";
  TFont font_;
  TPosition position_ = poDesigned;
  std::function<void(FormKey key)> onShortCut_;
};

class TApplication : public TComponent {
 public:
  TApplication() : TComponent(nullptr) {}
  ~TApplication() override;

  void Initialize();
  // Destroys every form and releases the widget set. The entry calls it once
  // the program is done with windows: a widget set cannot be torn down safely
  // from static destructors, after the libraries under it have gone.
  void Shutdown();

  // Constructs a form owned by the application and stores it in *reference;
  // the first one becomes the main form. If construction throws, *reference
  // is left as it was and the error propagates.
  template <class T>
  void CreateForm(T** reference) {
    T* form = new T(this);
    *reference = form;
    if (mainForm_ == nullptr) mainForm_ = form;
  }

  // Shows the main form and processes messages until it is closed.
  void Run();
  // Runs `call` on the main thread from its message loop, in the order
  // queued; safe from any thread, which never touches a control itself.
  void Queue(std::function<void()> call) const;
  // The error box: the message, with a full stop added when it does not
  // already end in a character that sorts at or before one.
  void ShowException(const Exception& error) const;
  // Runs an event handler; an error it raises is shown, and the loop goes on.
  void HandleEvent(const std::function<void()>& handler) const;

  // The executable's file name without folder, cut at its first full stop,
  // every letter after the first in lower case.
  std::string Title() const;
  TForm* MainForm() const { return mainForm_; }
  // Called by a form as it goes, so the main form is never a dangling one.
  void FormDestroyed(const TForm* form) {
    if (mainForm_ == form) mainForm_ = nullptr;
  }

 private:
  TForm* mainForm_ = nullptr;
  bool initialized_ = false;
};

extern TApplication* Application;

enum TCursor { crDefault, crAppStart };

// The screen the program's windows are on: for now, the pointer over them.
class TScreen {
 public:
  TCursor Cursor() const { return cursor_; }
  // crAppStart: the program is working and still takes input.
  void SetCursor(TCursor cursor);

 private:
  TCursor cursor_ = crDefault;
};

extern TScreen* Screen;

// The title rule applied to a UTF-8 path, for either kind of folder
// separator; bytes that are not UTF-8 are kept as they are.
std::string TitleFromExecutablePath(const std::string& path);

// The error box's text for a message.
std::string ErrorBoxText(const std::string& message);
