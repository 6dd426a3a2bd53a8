/*
 * Keeps the text and state of labels and push buttons, passes changes on to a native widget once
 * one is attached, and works out where a label fits in its window. ReadProperty fills the fields
 * from a form description and hands names it doesn't know to TControl. CreateNative then has the
 * widget set build the widget from the control. Place relies on LeftmostLeft for how far left a
 * label may move, and both look only at the owner's other controls.
 */
#include "vcl/stdctrls.h"

#include <algorithm>
#include <limits>

#include "vcl/forms.h"
#include "vcl/widget_set.h"

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  // The cast relies on CreateNative attaching nothing but what CreateLabel returned.
  if (auto* native = static_cast<vcl::NativeLabel*>(Native())) native->SetCaption(caption_);
}

void TLabel::SetHint(const std::string& hint) {
  hint_ = hint;
  if (auto* native = static_cast<vcl::NativeLabel*>(Native())) native->SetHint(hint_);
}

namespace {

// Text that touched the control beside it would read as part of it.
constexpr int kClearance = 2;

}  // namespace

int TLabel::LeftmostLeft() const {
  if (Owner() == nullptr) return Left();
  int leftmost = 0;
  for (const TComponent* component : Owner()->Components()) {
    const auto* control = dynamic_cast<const TControl*>(component);
    if (control == nullptr || control == this) continue;
    // Edges are half-open: a label at top 10, 13 high, shares no row with a control whose top is
    // 23.
    const bool sameRows =
        control->Top() < Top() + Height() && Top() < control->Top() + control->Height();
    const int right = control->Left() + control->Width();
    if (sameRows && right <= Left()) leftmost = std::max(leftmost, right + kClearance);
  }
  // A control ending at 99 gives 101 with its clearance; for a label designed at 100 the cap keeps
  // 100, so the limit never lies right of the design.
  return std::min(leftmost, Left());
}

TLabel::Placement TLabel::Place(Extent oneLine, int clientWidth,
                                const std::function<Extent(int room)>& wrapped,
                                const std::function<int(int designed)>& scale) const {
  const int designedLeft = scale(Left());
  const int leftmost = scale(LeftmostLeft());
  // As designed, or moved left just as far as it must to end inside the
  // client area, never onto the controls beside it.
  const auto leftFor = [&](int width) {
    // With a design left of 200, a leftmost of 102 and a client width of 300, a text 150 wide
    // moves to 150; one 250 wide stops at 102, still ends past the edge, and is wrapped in the 198
    // left.
    return std::max(std::min(designedLeft, clientWidth - width), leftmost);
  };
  Placement placed{leftFor(oneLine.width), scale(Top()), oneLine.width, oneLine.height, false};
  const int room = clientWidth - leftmost;
  if (placed.left + placed.width <= clientWidth || room <= 0) return placed;

  // Too wide for the room beside them even so: broken into lines in all that
  // room, and raised so that the last line stays clear of a control below.
  const Extent box = wrapped(room);
  placed = {leftFor(box.width), placed.top, box.width, box.height, true};
  if (Owner() == nullptr) return placed;
  int ceiling = 0;
  // The maximum stands for no control below, in which case the top stays as designed.
  int floor = std::numeric_limits<int>::max();
  for (const TComponent* component : Owner()->Components()) {
    const auto* control = dynamic_cast<const TControl*>(component);
    if (control == nullptr || control == this) continue;
    const bool sameColumns = scale(control->Left()) < placed.left + placed.width &&
                             placed.left < scale(control->Left() + control->Width());
    if (!sameColumns) continue;
    // A control level with the label counts as below it; one that starts higher but reaches past
    // the label's top sets neither limit.
    if (control->Top() >= Top()) {
      floor = std::min(floor, scale(control->Top() - kClearance));
    } else if (control->Top() + control->Height() <= Top()) {
      ceiling = std::max(ceiling, scale(control->Top() + control->Height() + kClearance));
    }
  }
  if (floor != std::numeric_limits<int>::max()) {
    // With the floor at 118, a box 39 high designed at 100 rises to 79; a ceiling of 82 would hold
    // it at 82, as the control above takes precedence.
    placed.top = std::max(ceiling, std::min(placed.top, floor - placed.height));
  }
  return placed;
}

void TLabel::ReadProperty(const PropertyDescription& property, const StreamContext& context) {
  if (property.name == "Caption") {
    caption_ = context.String(property);
  } else if (property.name == "AutoSize") {
    const std::string value = context.Identifier(property);
    if (value != "True" && value != "False") context.Fail(property, "'AutoSize' is True or False");
    autoSize_ = value == "True";
  } else {
    TControl::ReadProperty(property, context);
  }
}

void TLabel::CreateNative(vcl::NativeWindow& parent) {
  AttachNative(vcl::TheWidgetSet().CreateLabel(parent, *this));
}

void TButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (auto* native = static_cast<vcl::NativeButton*>(Native())) native->SetCaption(caption_);
}

void TButton::Click() {
  if (!onClick_) return;
  Application->HandleEvent([&] { onClick_(this); });
}

void TButton::ReadProperty(const PropertyDescription& property, const StreamContext& context) {
  if (property.name == "Caption") {
    caption_ = context.String(property);
  } else if (property.name == "OnClick") {
    // Looked up while the form is read, so a misspelt handler is reported then and not at the
    // first click.
    onClick_ = context.findMethod(context.Identifier(property));
    if (!onClick_) {
      context.Fail(property, "the form has no method '" + property.value.text + "'");
    }
  } else {
    TControl::ReadProperty(property, context);
  }
}

void TButton::CreateNative(vcl::NativeWindow& parent) {
  AttachNative(vcl::TheWidgetSet().CreateButton(parent, *this));
}
