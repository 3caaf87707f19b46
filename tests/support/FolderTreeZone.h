// A folder tree over listing rows a test writes: the test server's listing sources stand in
// for the file-system and network sources (their ProgIDs KyFiles and KyNetwork point at them),
// the program-wide types are in a private registry, and a data module with its kernel runs the
// descriptor queries. The tree sits on a shown form, so a test clicks where a person would.
#pragma once

#include "core/KyDataModule.h"
#include "kernel/Appdef.h"
#include "kernel/KyRecBlock.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/com/ComRuntime.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/TTreeView.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/ListingSources.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestServer.h"
#include "tests/support/TreeClicks.h"
#include "ui/KyDirTreeView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct ListingRow {
    std::string source; // KyTestFolders or KyTestNetwork
    std::string askedType, askedName, desc, type, data1, data2;
};

class FolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path program =
            std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "program";
        setenv("KESTRO_PROGRAM_DIR", std::filesystem::canonical(program).c_str(), 1);
        setenv("KESTRO_TEST_LISTING_LOG", folder.Path("asked.txt").c_str(), 1);
        ProgramDir = folder.WinPath();
        const std::string key = kZoneProgramKey;
        RegWriteString(HKEY_LOCAL_MACHINE, key, "Path", ProgramDir);
        WriteRegistryList(key + "\\DataSources", {"KyFiles,18,File system", "KyNetwork,18,Network",
                                                  "KyText,16,Text documents"});
        ASSERT_TRUE(UseListingSources(folder, ""));
        ProcessStopFlag = false;
        module = std::make_unique<KyDataModule>(kZoneInitText);
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 420, 640);
        tree = new TTreeView(form.get());
        tree->SetParent(form.get());
        tree->SetBounds(0, 0, 400, 620);
        form->Show();
        view = std::make_unique<KyDirTreeView>(tree, *module);
    }
    void TearDown() override {
        view.reset();
        form.reset();
        module.reset();
        ProcessStopFlag = false;
        unsetenv("KESTRO_TEST_LISTING");
        unsetenv("KESTRO_TEST_LISTING_LOG");
    }

    void WriteRows(const std::vector<ListingRow>& rows) const {
        std::string text;
        for (const ListingRow& r : rows)
            text += r.source + "\t" + r.askedType + "\t" + r.askedName + "\t" + r.desc + "\t" +
                    r.type + "\t" + r.data1 + "\t" + r.data2 + "\n";
        folder.WriteFile("listing.txt", text);
    }
    // The requests the listing sources received, "<source> <type> <name>" each.
    std::vector<std::string> Asked() const {
        std::vector<std::string> lines;
        std::string text = std::filesystem::exists(folder.Path("asked.txt"))
                               ? folder.ReadFile("asked.txt")
                               : std::string();
        for (size_t from = 0; from < text.size();) {
            const size_t end = text.find('\n', from);
            std::string line = text.substr(from, end - from);
            for (char& c : line)
                if (c == '\t')
                    c = ' ';
            lines.push_back(line);
            from = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    void ForgetAsked() const { folder.WriteFile("asked.txt", ""); }

    static std::unique_ptr<KyRecBlock> Entries(const char* name,
                                               const std::vector<std::string>& paths,
                                               const std::string& source = "KyFiles") {
        auto block = std::make_unique<KyRecBlock>(name);
        for (const std::string& path : paths)
            block->AddField(0, 0, 0, source, path);
        return block;
    }
    static std::vector<std::string> Titles(const KyRecBlock& block) {
        std::vector<std::string> titles;
        for (int i = 0; i < block.Count(); ++i)
            titles.push_back(block.Get(i)->Title);
        return titles;
    }

    // The node reached from the top node by the texts given, or none.
    TTreeNode* Node(const std::vector<std::string>& texts) const {
        TTreeNode* node = tree->Items()->GetFirstNode();
        for (const std::string& text : texts) {
            TTreeNode* next = nullptr;
            for (int i = 0; node && i < node->Count() && !next; ++i)
                if (node->Item(i)->Text() == text)
                    next = node->Item(i);
            node = next;
        }
        return node;
    }
    std::vector<std::string> ChildTexts(TTreeNode* node) const {
        std::vector<std::string> texts;
        for (int i = 0; node && i < node->Count(); ++i)
            texts.push_back(node->Item(i)->Text());
        return texts;
    }
    // A person's press on the node's tick box, its parents opened first.
    void ClickTick(TTreeNode* node) const {
        ASSERT_TRUE(ClickTickBox(*tree, node)) << node->Text();
    }

    TempProgramFolder folder;
    std::unique_ptr<KyDataModule> module;
    std::unique_ptr<TForm> form;
    TTreeView* tree = nullptr;
    std::unique_ptr<KyDirTreeView> view;
};
