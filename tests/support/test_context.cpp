/*
 * Builds the surroundings of a core test inside one temporary folder and fills the Context by hand
 * with the settings, file names and log it is to run with. The receipt helpers write into the
 * exchange folder and openReceipt then opens that file through the Context; logText reads back the
 * log.
 */
#include "support/test_context.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace q2::test {

TestContext::TestContext() : TestContext(clock) {}

TestContext::TestContext(Clock& other)
    : programDir(tmp.file("prog")),
      exchangeDir(tmp.file("exchange")),
      settings(tmp.file("config")),
      ctx(other, pump, ui, settings, programDir) {
    std::filesystem::create_directories(programDir);
    std::filesystem::create_directories(exchangeDir);
    ctx.cfg.CfgPath = exchangeDir;
    ctx.cfg.CfgId = 1;
    ctx.cfg.CfgLog = true;
    ctx.cfg.CfgInterval = 500;
    ctx.cfg.CfgCicliCheck = 10;
    ctx.cfg.CfgWrStatoRT = 1;
    ctx.fModoRT = true;
    // The 1 in both names is CfgId above; the receipt helpers write to this same path, so the
    // three must change together.
    ctx.FileScontrino = exchangeDir + "/SCONTR1.TXT";
    ctx.FileRes = exchangeDir + "/RESULT1.RES";
    ctx.LogFile = std::make_shared<clsLogFile>(other, &ui);
    ctx.LogFile->FileName = programDir + "/QUILMERA2.LOG";
    ctx.LogFile->Silent = true;
    ctx.LogFile->PrintTimeStamp = true;
    ctx.LogFile->Active = true;
    ctx.reg = &reg;
}

std::string TestContext::logText() const {
    TempDir* t = const_cast<TempDir*>(&tmp);
    return t->exists("prog/QUILMERA2.LOG") ? t->read("prog/QUILMERA2.LOG") : std::string();
}

void TestContext::writeReceipt(const std::string& content) const {
    tmp.write("exchange/SCONTR1.TXT", content);
}

void TestContext::writeReceiptRenamed(const std::string& content) const {
    tmp.write("exchange/SCONTR1.TXT.tmp", content);
    // The rename makes the receipt appear under its final name with its content complete.
    std::filesystem::rename(tmp.file("exchange/SCONTR1.TXT.tmp"), ctx.FileScontrino);
}

void TestContext::openReceipt() {
    // A failed ASSERT leaves just this function, so the calling test runs on.
    ASSERT_EQ(ctx.scontrino.open(ctx.FileScontrino), files::LockedFile::Status::Opened);
}

}  // namespace q2::test
