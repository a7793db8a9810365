#pragma once
// Reader of Photoshop documents (PSD and PSB, the public file format): the merged picture and the
// pixel layers.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

struct TPsdLayer {
    QString Name;
    QRect Rect; // in document pixels; may reach beyond the canvas
    int Opacity = 255;
    bool Visible = true;
    QImage Pixels; // ARGB32, not premultiplied
};

struct TPsdDocument {
    bool IsPsb = false;
    int Width = 0;
    int Height = 0;
    int Depth = 8;
    int Mode = 3; // 0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 CMYK, 9 Lab
    QImage Composite;
    std::vector<TPsdLayer> Layers; // bottom first; group folders flattened into their layers
    QByteArray IccProfile;
};

// Reads a document held in memory. Bad input raises EVantrelError with a message that says what is
// wrong; nothing is read past the end of the data.
TPsdDocument ReadPsd(const QByteArray& data, bool loadLayers);

// Whether the data start like a PSD or PSB file.
bool IsPsd(const QByteArray& head);
