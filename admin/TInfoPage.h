// The Info page: the product picture with the tagline, the version and the service pack.
#pragma once

#include "pages/PageHost.h"

#include <QWidget>

#include <memory>

namespace Ui {
class TInfoPage;
}

namespace vx {

class TInfoPage : public QWidget {
public:
    explicit TInfoPage(PageHost& host, QWidget* parent = nullptr);
    ~TInfoPage() override;

    void FillTexts();
    // The page became the active one: its panel takes the focus.
    void Activate();

private:
    PageHost& m_host;
    const std::unique_ptr<Ui::TInfoPage> m_ui;
};

} // namespace vx
