/*
 * Reads the packaged polkit policy with a streaming XML reader into a PolicyAction and compares it
 * with the expected texts and answers, and with the command line that RemovalAuthorizationCommand
 * builds. The policy and the C++ code must name the same program and first argument, so a change
 * to either alone fails here.
 */
#include <QFile>
#include <QXmlStreamReader>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <system/privileged/RemovalAuthorizationCommand.hpp>

namespace sorvel::test {
namespace {

// What polkit reads of the one action: its id, its texts by language ("" for the
// default), its defaults and its annotations.
struct PolicyAction {
    std::string id;
    std::map<std::string, std::string> messages;
    std::map<std::string, std::string> descriptions;
    std::map<std::string, std::string> defaults;
    std::map<std::string, std::string> annotations;
    // Counted because a second action would overwrite the id and mix its texts into the same maps;
    // the test checks for exactly one.
    int actions = 0;
};

PolicyAction readPolicy(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    PolicyAction action;
    bool inDefaults = false;
    while (!xml.atEnd()) {
        xml.readNext();
        // readElementText below consumes the end tag of the element it reads, so the end tags seen
        // here belong to the containers around them.
        if (xml.isEndElement() && xml.name() == u"defaults") {
            inDefaults = false;
        }
        if (!xml.isStartElement()) {
            continue;
        }
        const QString name = xml.name().toString();
        // An absent attribute gives an empty string, which files the default text under "".
        const std::string language =
            xml.attributes().value(QStringLiteral("xml:lang")).toString().toStdString();
        if (name == u"action") {
            ++action.actions;
            action.id = xml.attributes().value(QStringLiteral("id")).toString().toStdString();
        } else if (name == u"defaults") {
            inDefaults = true;
        } else if (name == u"message") {
            action.messages[language] = xml.readElementText().toStdString();
        } else if (name == u"description") {
            action.descriptions[language] = xml.readElementText().toStdString();
        } else if (name == u"annotate") {
            const std::string key = xml.attributes().value(QStringLiteral("key")).toString().toStdString();
            action.annotations[key] = xml.readElementText().toStdString();
        } else if (inDefaults) {
            // Inside defaults the element's name is the key: <allow_any>auth_admin</allow_any>
            // becomes defaults["allow_any"] = "auth_admin".
            action.defaults[name.toStdString()] = xml.readElementText().toStdString();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return action;
}

const QString policyPath =
    QStringLiteral(SORVEL_QML_SOURCE_DIR "/../../../packaging/polkit/org.sorvelapp.Sorvel.remove.policy");

TEST(PolkitAction, NamesTheHelpersCommandAndAlwaysAsksTheAdministrator) {
    const PolicyAction action = readPolicy(policyPath);
    EXPECT_EQ(action.actions, 1);
    EXPECT_EQ(action.id, "org.sorvelapp.Sorvel.remove");
    const std::string message = "Sorvel хочет удалить выбранный пакет приложения.";
    // Whole maps are compared, so an additional language fails as surely as a missing one.
    EXPECT_EQ(action.messages, (std::map<std::string, std::string>{{"", message}, {"ru", message}}));
    EXPECT_EQ(action.descriptions.size(), 2U);
    // Never a remembered answer: auth_admin_keep would let any later command of
    // this form run as root without a prompt.
    EXPECT_EQ(action.defaults, (std::map<std::string, std::string>{{"allow_any", "auth_admin"},
                                                                   {"allow_inactive", "auth_admin"},
                                                                   {"allow_active", "auth_admin"}}));

    // pkexec matches the program it is to start and its first argument.
    const std::vector<std::string> arguments =
        RemovalAuthorizationCommand::promptArguments("/a/Sorvel.app/Contents/Helpers/SorvelRemovalHelper",
                                                     "ab", "/s", "n", 1, RemovalPaths::HelperCopyFolder::tmp);
    // Guards the indexes 1 and 2 used below, the only entries of the command that are compared.
    ASSERT_GE(arguments.size(), 3U);
    EXPECT_EQ(action.annotations,
              (std::map<std::string, std::string>{{"org.freedesktop.policykit.exec.path", arguments[1]},
                                                  {"org.freedesktop.policykit.exec.argv1", arguments[2]}}));
    // The program must also exist on the machine that runs the test and be executable for its
    // user.
    EXPECT_EQ(::access(arguments[1].c_str(), X_OK), 0) << arguments[1];
}

} // namespace
} // namespace sorvel::test
