#pragma once
// The editor window on the offscreen platform with a temporary settings store, and a helper that
// answers its message prompts.
#include "Classes.Registry.h"
#include "Form.ImageEditor.h"
#include "ImageView.h"
#include "Prompt.TextLayerText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QApplication>
#include <QAction>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Answers the next message prompts, in order, by the caption of the button to press (an empty
// caption closes the prompt); the texts of the prompts are kept.
struct TPrompts {
    QStringList Answers;
    QStringList Seen;
    QStringList Captions;
    QObject Context; // timers of a finished test die with it
    void Arm() {
        QTimer::singleShot(10, &Context, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                if (!Answers.isEmpty())
                    Arm();
                return;
            }
            Seen << box->text();
            Captions << box->windowTitle();
            const QString answer = Answers.isEmpty() ? QStringLiteral("OK") : Answers.takeFirst();
            if (answer.isEmpty())
                box->close(); // an empty answer closes the prompt without a button
            for (QAbstractButton* b : box->buttons())
                if (!answer.isEmpty() && b->text().remove('&') == answer) {
                    b->click();
                    break;
                }
            if (!Answers.isEmpty())
                Arm();
        });
    }
    void Expect(const QStringList& answers) {
        Answers = answers;
        Arm();
    }
};

// Runs code on the next modal dialog of type T once it is shown.
template <typename T> void OnDialog(QObject* context, std::function<void(T&)> act) {
    QTimer::singleShot(20, context, [context, act] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget()))
            act(*d);
        else
            OnDialog<T>(context, act);
    });
}

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<TSettingsStore> store = IniSettingsStore(dir.filePath("settings.ini"));
    TPrompts prompts;
    QString recoveryFolder; // the windows' recovery copies; empty: a folder of this fixture's own

    QString Photo(const QString& name = "photo.jpg", QSize size = {64, 48}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(90, 120, 150));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    std::unique_ptr<TfrmImageEditor> Start(const QStringList& args = {}) {
        auto w = std::make_unique<TfrmImageEditor>(store, args);
        w->SetLayoutPath(dir.filePath("Layout.xml"));
        w->SetRecoveryFolder(recoveryFolder.isEmpty() ? dir.filePath("Recovery") : recoveryFolder);
        w->show();
        return w;
    }
    // Adds a text layer through the Text tool, typing text into its prompt for this one use: the
    // new layer, or null when none was added.
    TIETextLayer* TypeText(TfrmImageEditor& w, const QString& text) {
        OnDialog<TTextLayerText>(&prompts.Context, [text](TTextLayerText& p) {
            p.cmbTexts->setEditText(text);
            p.btnOKOneUse->click();
        });
        TLayerStack& s = w.ImageView1->Stack();
        const int count = s.LayersCount();
        w.acText->trigger();
        return s.LayersCount() == count + 1 ? dynamic_cast<TIETextLayer*>(s.Layers(s.LayersCurrent())) : nullptr;
    }
};

} // namespace
