// TVXDataMain: VXGuard's data module. It reads and writes the user database and deciphers texts,
// with the operations VXGuard uses and no others.
#pragma once

#include "core/DataModule.h"

namespace vx {

class TVXDataMain : private DataModule {
public:
    // Loads the users; an error goes to the context's error box and the data module is created
    // all the same.
    explicit TVXDataMain(DataModuleContext context);

    using DataModule::CreateDefaultUsers;
    using DataModule::FindUser;
    using DataModule::LoadUsers;
    using DataModule::StoreUser;
    using DataModule::Users;

    using TextCipher::Decrypt;
    using TextCipher::DecryptLines;
    using TextCipher::DecryptText;
    using TextCipher::EncryptLines;

    using DataModule::Program;
    using DataModule::ReadRegValue;
    using DataModule::Settings;
    using DataModule::WriteRegValue;

    // Opens or creates the key and deletes the value; false on any error.
    bool DeleteRegValue(RegRoot root, std::string_view key, std::string_view name);
};

} // namespace vx
