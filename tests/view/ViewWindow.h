#pragma once
// An image view on a plain 400 x 300 picture at 100 %, shown on the offscreen platform.
#include "ImageView.h"

#include <QSignalSpy>
#include <vector>

struct TViewWindow {
    TImageView view;
    TViewWindow() {
        view.resize(820, 620);
        QImage photo(400, 300, QImage::Format_RGB32);
        photo.fill(Qt::darkGray);
        static_cast<TIEImageLayer*>(view.Stack().Layers(0))->SetBitmap(photo);
        view.SetAutoStretch(false);
        view.SetAutoShrink(false);
        view.show();
        view.Update();
    }
    QPoint At(double x, double y) const { return view.PictureToScreen({x, y}).toPoint(); }
    // The events of a spy on LayerNotify, in order.
    static std::vector<int> Events(const QSignalSpy& spy) {
        std::vector<int> e;
        for (const auto& args : spy)
            e.push_back(args.at(1).toInt());
        return e;
    }
};
