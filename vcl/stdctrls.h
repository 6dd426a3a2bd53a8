// The label and the push button.
#pragma once

#include <functional>
#include <string>

#include "vcl/controls.h"

class TLabel : public TControl {
 public:
  using TControl::TControl;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // A label that sizes itself takes the extent of its text; the native side
  // measures and reports it through SetBounds.
  bool AutoSize() const { return autoSize_; }
  // How far left the label may be shown when its text would otherwise run
  // past its window's right edge: up to the controls beside it on its left,
  // a little clear of them, or the window's left edge when there are none.
  int LeftmostLeft() const;

  // Where an auto-sized label shows its text, in its window's pixels, and
  // whether the text is broken into lines there.
  struct Placement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool wrapped = false;
    bool operator==(const Placement&) const = default;
  };
  struct Extent {
    int width = 0;
    int height = 0;
  };
  // The place is worked out in the window's designed client area,
  // `clientWidth` wide, never in the one it has now: resizing the window
  // moves no control. `oneLine` is the text's extent on one line,
  // `wrapped(room)` its extent broken at its spaces into lines at most `room`
  // wide, and `scale` turns the layout's units into pixels.
  Placement Place(Extent oneLine, int clientWidth, const std::function<Extent(int room)>& wrapped,
                  const std::function<int(int designed)>& scale) const;
  // The tip shown while the pointer rests on the label; empty for none.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);

  void ReadProperty(const PropertyDescription& property, const StreamContext& context) override;
  void CreateNative(vcl::NativeWindow& parent) override;

 private:
  std::string caption_;
  std::string hint_;
  bool autoSize_ = true;
};

class TButton : public TControl {
 public:
  using TControl::TControl;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // What a user's click does: runs the handler, and shows any error it
  // raises in the error box instead of letting it tear down the loop.
  void Click();

  void ReadProperty(const PropertyDescription& property, const StreamContext& context) override;
  void CreateNative(vcl::NativeWindow& parent) override;

 private:
  std::string caption_;
  TNotifyEvent onClick_;
};
