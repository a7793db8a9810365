// A window with the image view on a photo and layers of every kind, to look at the view by eye.
// viewdemo [PICTURE] [--screenshot FILE] [--save FILE.ien] [--props | --edit-text]
// (--props opens the properties dialog of the arrow, --edit-text types into the text layer)
#include "ImageIO.h"
#include "ImageView.h"
#include "LayeredFile.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

// Builds the demo document, then saves it, or shows it and optionally screenshots and quits.
// Without --screenshot the window stays open until the user closes it.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString shot;
    // Each option and its value are removed from args, so whatever is left first is taken as the
    // picture to open.
    if (const int at = args.indexOf("--screenshot"); at >= 0 && at + 1 < args.size()) {
        shot = args[at + 1];
        args.remove(at, 2);
    }
    QString save;
    if (const int at = args.indexOf("--save"); at >= 0 && at + 1 < args.size()) {
        save = args[at + 1];
        args.remove(at, 2);
    }
    // removeAll returns how many copies it removed, so any occurrence of the flag turns it on.
    const bool props = args.removeAll("--props") > 0;
    const bool editText = args.removeAll("--edit-text") > 0;
    QMainWindow window;
    auto* view = new TImageView(&window);
    window.setCentralWidget(view);
    window.resize(1100, 760);
    TLayerStack& s = view->Stack();
    TImageIO io;
    // Without a picture argument, or when loading fails, layer 0 gets a generated 1200 x 800
    // gradient instead.
    if (args.isEmpty() || !io.LoadFromFile(s, args[0])) {
        QImage photo(1200, 800, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb(90 + x / 8, 120 + y / 8, 160 - (x + y) / 20));
        static_cast<TIEImageLayer*>(s.Layers(0))->SetBitmap(photo);
    }
    // All layers below are placed as fractions of the picture's size, so the layout is the same
    // for any picture.
    const double w = s.Layers(0)->Width(), h = s.Layers(0)->Height();
    auto* ellipse = s.Layers(s.LayersAdd(iesEllipse, w * 0.05, h * 0.05, w * 0.2, h * 0.15));
    ellipse->SetFillColor(clNone);
    ellipse->SetBorderColor(clYellow);
    ellipse->SetBorderWidth(std::max(2, static_cast<int>(w / 300)));
    auto* arrow = s.Layers(s.LayersAdd(iesArrowRight, w * 0.3, h * 0.1, w * 0.15, h * 0.08));
    arrow->SetFillColor(clYellow);
    arrow->SetBorderWidth(3);
    auto* bubble = s.Layers(s.LayersAdd(iesSpeechBubbleLeftInLong, w * 0.55, h * 0.05, w * 0.25, h * 0.2));
    bubble->SetFillColor(clWhite);
    auto* line = static_cast<TIELineLayer*>(s.Layers(s.LayersAdd(ielkLine)));
    line->SetPoints(w * 0.1, h * 0.7, w * 0.45, h * 0.45);
    line->SetLineColor(clRed);
    line->SetLineWidth(std::max(2, static_cast<int>(w / 400)));
    line->SetStartShape(ieesArrow);
    line->SetShapeSize(static_cast<int>(w / 40));
    line->SetLineStyle(iegpDash);
    auto* poly = static_cast<TIEPolylineLayer*>(s.Layers(s.LayersAdd(ielkPolyline)));
    poly->SetPoints({{w * 0.6, h * 0.5}, {w * 0.85, h * 0.55}, {w * 0.8, h * 0.85}, {w * 0.62, h * 0.8}});
    poly->SetPolylineClosed(true);
    poly->SetFillColor(clLime);
    poly->SetFillOpacity(0.4);
    poly->SetLineWidth(3);
    auto* text = static_cast<TIETextLayer*>(s.Layers(s.LayersAdd(ielkText, w * 0.3, h * 0.8, w * 0.25, h * 0.1)));
    TIEFont font = text->Font();
    font.Size = std::max(10, static_cast<int>(w / 60));
    text->SetFont(font);
    text->SetText("Damp patch");
    text->SetBorderShape(iesRoundRect);
    text->SetBorderColor(clNavy);
    text->SetFillColor(clInfoBk);
    text->SetTextOverflow(ieoShrink);
    text->SetLayout(ielCenter);
    text->SetAlignment(iejCenter);
    view->Tools().SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlResizeLayers) | Ml(mlRotateLayers));
    s.SetLayersCurrent(s.IndexOf(arrow));
    view->SetShowRulers((1u << rdHorizontal) | (1u << rdVertical));
    view->SetLayersGripStyle(Qt::white, Qt::black, Qt::SolidPattern, 7, 0);
    view->SetAutoShrink(true);
    // With --save the window is never shown: the exit code is 0 if the file was written and 1 if
    // not.
    if (!save.isEmpty()) {
        // The demo document as a layered file, to open in the editor.
        TIENParams params;
        return SaveToFileIEN(s, save, false, params) ? 0 : 1;
    }
    window.show();
    view->Update();
    if (editText)
        QTimer::singleShot(300, [&] { view->StartTextEdit(s.IndexOf(text), QStringLiteral(" near the window")); });
    if (props) {
        QTimer::singleShot(300, [&] { view->EditLayerProperties(s.IndexOf(arrow)); });
        if (!shot.isEmpty())
            QTimer::singleShot(900, [&] {
                if (QWidget* dialog = QApplication::activeModalWidget())
                    dialog->grab().save(shot);
                app.quit();
            });
    } else if (!shot.isEmpty()) {
        // The whole main window, rulers included, is saved 800 ms after the event loop starts, and
        // then the program exits.
        QTimer::singleShot(800, [&] {
            window.grab().save(shot);
            app.quit();
        });
    }
    return app.exec();
}
