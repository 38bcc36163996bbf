// The Driver page, hidden until a key combination reveals it: the rule table that FILELOCK holds,
// and a listing of the user table.
#pragma once

#include "pages/PageHost.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TDriverPage;
}

namespace vx {

class TDriverPage : public QWidget {
public:
    explicit TDriverPage(PageHost& host, QWidget* parent = nullptr);
    ~TDriverPage() override;

    // Shows the text box and "Get Table" for the rest of the run.
    void Reveal();
    // Lists the driver's table; the count label changes only when the driver answered.
    bool ReadDriverTable();
    void ShowLines(const std::vector<std::string>& lines);
    // "Get Table": the user table, passwords left out.
    void Button7Click();

private:
    PageHost& m_host;
    const std::unique_ptr<Ui::TDriverPage> m_ui;
};

} // namespace vx
