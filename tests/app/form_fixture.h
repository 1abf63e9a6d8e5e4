#pragma once
// A main window on scripted dialogs, with helpers that act as the user does.
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/JobList.h"
#include "app/Unit1.h"
#include "platform/recording_shutdown.h"
#include "platform/scripted_dialogs.h"

inline std::string text(const QLineEdit* edit) { return edit->text().toStdString(); }

class FormTest : public testing::Test {
protected:
    void makeForm(char separator) {
        form.reset();
        form = std::make_unique<TForm1>(dialogs, shutdown, programFolder, separator);
    }
    void SetUp() override { makeForm('.'); }

    // Without an output, one of its own: two jobs may not write one file.
    void add(const std::string& in, const std::optional<std::string>& out = std::nullopt) {
        form->Edit1->setText(QString::fromStdString(in));
        form->Edit2->setText(QString::fromStdString(out.value_or(in + "_out.mp4")));
        form->Button5Click();
    }

    // A click on a line of the job list, as the user makes it.
    void clickLine(int line) {
        form->show();
        QListWidget* list = form->ListBox1;
        const QRect rect = list->visualItemRect(list->item(line));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (int i = 0; i < form->ListBox1->count(); ++i) out.push_back(form->ListBox1->item(i)->text().toStdString());
        return out;
    }

    // Line i shows slot i's input file, for every queued job.
    void expectQueue(const std::vector<std::string>& expected) const {
        EXPECT_EQ(lines(), expected);
        ASSERT_EQ(form->jobCount(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(form->queue.job(i).infile, expected[i]) << "slot " << i;
    }

    ScriptedDialogs dialogs;
    RecordingShutdown shutdown;
    // No rendavo.ini here: the window starts with its built-in presets.
    std::string programFolder = "/nonexistent-rendavo-folder";
    std::unique_ptr<TForm1> form;
};
