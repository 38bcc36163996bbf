// The Help page: the online help, the eight links of the product's maker and the support dump.
#pragma once

#include "admin/AdministrationHost.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class THelpPage;
}

namespace vx {

class THelpPage : public QWidget {
public:
    explicit THelpPage(AdministrationHost& host, QWidget* parent = nullptr);
    ~THelpPage() override;

    void FillTexts();
    // A link label clicked: opens its address (texts 280 to 287) through the desktop.
    void LinkClick(QLabel* label);
    // The support dump: Abbild.txt in the program folder, then a message naming it.
    void Button4Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AdministrationHost& m_host;
    const std::unique_ptr<Ui::THelpPage> m_ui;
};

} // namespace vx
