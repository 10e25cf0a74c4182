/*
 * Runs a separate probe program once per locale and compares the texts it prints with tables of
 * expected ones. probeUnder starts the child process with a controlled environment and turns its
 * name=value output lines into a map. The test then looks up the locale's own Qt texts as well as
 * the form's texts, which must come out the same under every locale. Because each case gets a
 * fresh process, no locale can carry over into the next case.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace {

using Texts = std::map<std::string, std::string>;

// The environment names the locale; everything else that could name one is removed.
Texts probeUnder(const char* lang) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL, LC_MESSAGES and LANGUAGE take precedence over LANG, so a value left over from the
    // shell that runs the tests would override the case's locale.
    for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
        environment.remove(QString::fromLatin1(name));
    }
    // A null lang leaves LANG unset too, which is the case without a locale.
    if (lang != nullptr) {
        environment.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
    }
    // The offscreen platform lets the probe create its windows on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(PYRELUX_LANGUAGE_PROBE), QStringList());
    Texts texts;
    // waitForFinished returns false after 30 seconds, and also when the program could not be
    // started. The map returned then is empty, so the caller stops at its first lookup.
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        ADD_FAILURE() << "the probe failed: " << probe.readAllStandardError().toStdString();
        return texts;
    }
    // The output's final newline would otherwise yield an empty last entry.
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Only the first equals sign separates, so a value may contain more of them: "a=b=c" gives
        // the name "a" and the value "b=c".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        texts[line.left(equals).toStdString()] = line.mid(equals + 1).toStdString();
    }
    return texts;
}

// Qt's dialogs speak the language of the locale; the form keeps its Japanese captions and its
// left-to-right layout in every one.
TEST(Language, QtDialogsFollowTheLocaleAndTheFormKeepsItsCaptions) {
    // Only the names listed in a case are looked up, so a case may be partial.
    const struct {
        const char* name;
        const char* lang;  // nullptr: no locale set
        Texts qtTexts;
    } cases[] = {
        {"no locale",
         nullptr,
         {{"dialog.title", "Open"},
          {"dialog.lookIn", "Look in:"},
          {"dialog.fileName", "File &name:"},
          {"dialog.fileType", "Files of type:"},
          {"dialog.accept", "&Open"},
          {"dialog.cancel", "Cancel"},
          {"dialog.direction", "ltr"},
          {"box.ok", "OK"}}},
        {"Japanese",
         "ja_JP.UTF-8",
         {{"dialog.title", "開く"},
          {"dialog.lookIn", "アドレス:"},
          {"dialog.fileName", "ファイル名(&N):"},
          {"dialog.fileType", "ファイルの種類:"},
          {"dialog.accept", "開く(&O)"},
          {"dialog.cancel", "キャンセル"},
          {"dialog.direction", "ltr"},
          {"box.ok", "OK"}}},
        {"German",
         "de_DE.UTF-8",
         {{"dialog.title", "Öffnen"},
          {"dialog.lookIn", "Suchen in:"},
          {"dialog.fileName", "Datei&name:"},
          {"dialog.fileType", "Dateien des Typs:"},
          {"dialog.accept", "&Öffnen"},
          {"dialog.cancel", "Abbrechen"},
          {"dialog.direction", "ltr"},
          {"box.ok", "OK"}}},
        // A right-to-left language turns Qt's dialogs around, but not the form.
        {"Hebrew",
         "he_IL.UTF-8",
         {{"dialog.title", "פתיחה"},
          {"dialog.cancel", "ביטול"},
          {"dialog.direction", "rtl"},
          {"box.ok", "אישור"},
          {"box.direction", "rtl"}}},
        // A language Qt has no catalogue for leaves Qt's texts English.
        {"Portuguese of Portugal", "pt_PT.UTF-8", {{"dialog.title", "Open"}}},
    };
    const Texts form = {
        {"form.title", "Pyrelux Ver1.00"}, {"form.direction", "ltr"},
        {"form.btnGoStop", "停止"},        {"form.btnOpen", "画像読み込み"},
        {"form.rdThrow", "もっと燃やす"},  {"form.rdWater", "水をかける"},
        {"form.rdInit", "初期化"},         {"form.rdNone", "何もしない"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Texts shown = probeUnder(c.lang);
        for (const Texts* expected : {&c.qtTexts, &form}) {
            for (const auto& [name, text] : *expected) {
                const auto found = shown.find(name);
                // A missing name ends the test, because the iterator could not be dereferenced; a
                // wrong text is recorded and the comparison goes on.
                ASSERT_NE(found, shown.end()) << name;
                EXPECT_EQ(found->second, text) << name;
            }
        }
    }
}

}  // namespace
