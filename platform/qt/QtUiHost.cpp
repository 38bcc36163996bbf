#include "platform/qt/QtUiHost.h"

#include "platform/qt/QtText.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QScreen>
#include <QTranslator>
#include <QWidget>

#include <memory>

namespace vx {
namespace {

QMessageBox::StandardButtons buttonsOf(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok:
        return QMessageBox::Ok;
    case MessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    // Reached only by a value outside the enumeration; the box still gets a button to close it.
    return QMessageBox::Ok;
}

QMessageBox::Icon iconOf(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None:
        return QMessageBox::NoIcon;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

MessageAnswer answerOf(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    // A result other than the three above counts as Cancel, so it cannot pass for consent.
    default:
        return MessageAnswer::Cancel;
    }
}

// The toolkit asks its translators for the words of its standard buttons; this one answers them
// from the machine's catalogue.
class ButtonTextTranslator : public QTranslator {
public:
    explicit ButtonTextTranslator(const ButtonTexts& texts)
        : m_words{{"OK", fromCp1252(texts.ok)},
                  {"Cancel", fromCp1252(texts.cancel)},
                  {"&Yes", fromCp1252(texts.yes)},
                  {"&No", fromCp1252(texts.no)}}
    {
    }

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "QPlatformTheme") != 0)
            return {};
        for (const auto& [source, word] : m_words)
            if (qstrcmp(sourceText, source) == 0)
                return word;
        return {};
    }

private:
    std::vector<std::pair<const char*, QString>> m_words;
};

// A box stands in the middle of its owner's window, or of the screen, and takes the keyboard:
// the window manager would put an ownerless one in a free corner and leave the focus where it was.
class OwnedMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        move(centre() - QPoint(width() / 2, height() / 2));
        raise();
        activateWindow();
    }

private:
    QPoint centre() const
    {
        // A hidden owner (the guard's window never shows) has no place on the screen to centre on.
        if (const QWidget* owner = parentWidget(); owner && owner->window()->isVisible())
            return owner->window()->frameGeometry().center();
        const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        return screen->availableGeometry().center();
    }
};

} // namespace

void useButtonTexts(const ButtonTexts& texts)
{
    static std::unique_ptr<ButtonTextTranslator> installed;
    auto next = std::make_unique<ButtonTextTranslator>(texts);
    QCoreApplication::installTranslator(next.get());
    if (installed)
        QCoreApplication::removeTranslator(installed.get());
    installed = std::move(next);
}

WindowHandle handleOf(const QWidget* widget)
{
    return reinterpret_cast<WindowHandle>(widget);
}

QWidget* widgetOf(WindowHandle handle)
{
    // Only a live top-level or child widget of this process is accepted as an owner.
    for (QWidget* widget : QApplication::allWidgets())
        if (handleOf(widget) == handle)
            return widget;
    return nullptr;
}

MessageAnswer QtUiHost::messageBox(const MessageRequest& request)
{
    OwnedMessageBox box(iconOf(request.icon), fromCp1252(request.caption), fromCp1252(request.text),
                        buttonsOf(request.buttons), widgetOf(request.owner));
    box.setObjectName("VarnexMessageBox");
    // Messages name files and accounts; a '<' in one must show, not start markup.
    box.setTextFormat(Qt::PlainText);
    return answerOf(box.exec());
}

} // namespace vx
