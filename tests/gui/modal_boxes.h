// Finds the modal message boxes an action opens, records what they show and
// dismisses each with its button, as a user would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace gui_testing {

struct SeenBox {
  std::string text;
  std::string caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::vector<std::string> buttons;
};

inline std::vector<SeenBox> DismissBoxesDuring(const std::function<void()>& action) {
  std::vector<SeenBox> seen;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    SeenBox record{box->text().toStdString(), box->windowTitle().toStdString(), box->icon(), {}};
    for (QAbstractButton* button : box->buttons())
      record.buttons.push_back(button->text().toStdString());
    seen.push_back(record);
    box->buttons().front()->click();
  });
  poll.start();
  action();
  poll.stop();
  return seen;
}

}  // namespace gui_testing
