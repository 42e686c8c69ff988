// Builds the window's menu bar from the menu tree of a language module.
#include "MenuBuilder.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace quorlan::ui {

namespace {

// Adds one item to the bar (menu null) or to a menu (bar null).
void AddItem(QMenuBar* bar, QMenu* menu, const MenuItem& item, QObject* context,
             const std::function<void(int)>& onCommand) {
    const QString text = QString::fromStdString(item.text);
    switch (item.kind) {
        case MenuItemKind::Popup: {
            QMenu* sub = bar ? bar->addMenu(text) : menu->addMenu(text);
            sub->setObjectName(QStringLiteral("Popup_") + text);
            for (const MenuItem& child : item.children) {
                AddItem(nullptr, sub, child, context, onCommand);
            }
            break;
        }
        case MenuItemKind::Separator:
            if (menu) {
                menu->addSeparator();
            }
            break;
        case MenuItemKind::Command: {
            QAction* a = bar ? bar->addAction(text) : menu->addAction(text);
            a->setObjectName(QStringLiteral("Menu%1").arg(item.command));
            a->setProperty("command", item.command);
            const int command = item.command;
            QObject::connect(a, &QAction::triggered, context,
                             [onCommand, command] { onCommand(command); });
            break;
        }
    }
}

}  // namespace

void BuildMenuBar(QMenuBar* bar, const std::vector<MenuItem>& items, QObject* context,
                  const std::function<void(int)>& onCommand) {
    // The bar's clear() leaves the old menus as its children: unnamed, they are found no more
    // (their command's action is the new menu's), and they go once the event that rebuilt the
    // bar (a Language command of one of them) has run.
    for (QMenu* old : bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (QObject* o : old->findChildren<QObject*>()) {
            o->setObjectName(QString());
        }
        old->setObjectName(QString());
        old->deleteLater();
    }
    bar->clear();
    for (const MenuItem& item : items) {
        AddItem(bar, nullptr, item, context, onCommand);
    }
}

QAction* FindMenuAction(QMenuBar* bar, int command) {
    return bar->findChild<QAction*>(QStringLiteral("Menu%1").arg(command));
}

}  // namespace quorlan::ui
