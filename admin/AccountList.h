// The sorted, non-editable account lists of the chooser and the User page: names kept as the
// user database spells them (Windows-1252), sorted without regard to case.
#pragma once

#include <string>
#include <vector>

class QComboBox;

namespace vx {

void fillAccountList(QComboBox* list, std::vector<std::string> names);
// Adds the name in its sorted place; returns its index.
int addAccount(QComboBox* list, const std::string& name);
// The index of the name without regard to case, -1 when the list does not hold it.
int findAccount(const QComboBox* list, const std::string& name);
// Selects the name (without regard to case), or nothing when the list does not hold it.
void selectAccount(QComboBox* list, const std::string& name);
// The name at the index, "" for -1.
std::string accountAt(const QComboBox* list, int index);

} // namespace vx
