/*
 * Holds the state of labels and buttons and mirrors it to their native widgets. ReadProperty fills
 * the fields without touching a widget; a setter stores the value first and forwards it only if a
 * widget exists, so one created later can still read it from the control.
 */
#include "vcl/stdctrls.h"

#include <algorithm>

#include "vcl/forms.h"
#include "vcl/widget_set.h"

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (auto* native = static_cast<vcl::NativeLabel*>(Native())) native->SetCaption(caption_);
}

void TLabel::SetHint(const std::string& hint) {
  hint_ = hint;
  if (auto* native = static_cast<vcl::NativeLabel*>(Native())) native->SetHint(hint_);
}

int TLabel::LeftmostLeft() const {
  // Text that touched the control beside it would read as part of it.
  constexpr int kClearance = 2;
  // Without an owner there are no neighbours to measure, so the label may not shift left at all.
  if (Owner() == nullptr) return Left();
  int leftmost = 0;
  for (const TComponent* component : Owner()->Components()) {
    const auto* control = dynamic_cast<const TControl*>(component);
    if (control == nullptr || control == this) continue;
    const bool sameRows =
        control->Top() < Top() + Height() && Top() < control->Top() + control->Height();
    const int right = control->Left() + control->Width();
    // Only controls ending at or before the label's left edge count. With Left 100, a neighbour at
    // 10 of width 60 ends at 70, giving 72.
    if (sameRows && right <= Left()) leftmost = std::max(leftmost, right + kClearance);
  }
  // The clearance can overshoot: a neighbour ending at 99 gives 101, which is capped to a Left of
  // 100.
  return std::min(leftmost, Left());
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
    onClick_ = context.findMethod(context.Identifier(property));
    // Reported while loading, because Click silently ignores an empty handler.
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
