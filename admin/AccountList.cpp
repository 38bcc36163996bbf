// Account names in combo boxes, with their Windows-1252 bytes kept beside the shown text.
#include "admin/AccountList.h"

#include "platform/Cp1252.h"
#include "platform/qt/QtText.h"

#include <QComboBox>

#include <algorithm>

namespace vx {
namespace {

// Keeps combo box entries in case-blind order, each with the raw bytes of its account name as item
// data beside the converted text. This one comparison serves both the first fill and later
// insertions. Lookups read the stored bytes through accountAt, so a name comes back in its own
// spelling.
bool sortsBefore(const std::string& a, const std::string& b)
{
    return cp1252::toUpper(a) < cp1252::toUpper(b);
}

} // namespace

void fillAccountList(QComboBox* list, std::vector<std::string> names)
{
    std::stable_sort(names.begin(), names.end(), sortsBefore);
    list->clear();
    for (const std::string& name : names)
        list->addItem(fromCp1252(name), QByteArray::fromStdString(name));
    list->setCurrentIndex(-1);
}

int addAccount(QComboBox* list, const std::string& name)
{
    int index = 0;
    // Stops at the first entry that sorts after the name: with ANNA and CARL listed, Bert gets
    // index 1.
    while (index < list->count() && !sortsBefore(name, accountAt(list, index)))
        ++index;
    list->insertItem(index, fromCp1252(name), QByteArray::fromStdString(name));
    return index;
}

int findAccount(const QComboBox* list, const std::string& name)
{
    for (int i = 0; i < list->count(); ++i)
        if (cp1252::equalsIgnoreCase(accountAt(list, i), name))
            return i;
    return -1;
}

void selectAccount(QComboBox* list, const std::string& name)
{
    list->setCurrentIndex(findAccount(list, name));
}

std::string accountAt(const QComboBox* list, int index)
{
    if (index < 0 || index >= list->count())
        return {};
    return list->itemData(index).toByteArray().toStdString();
}

} // namespace vx
