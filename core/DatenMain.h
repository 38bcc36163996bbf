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
    using DataModule::Settings;
};

} // namespace vx
