#pragma once
// The thumbnail strip of the document window. Its delegate is the document (thumbView:... calls
// come back through VODocument::thumbViewDidSelectThumbAtIndex and thumbViewDidDeselectThumb).
#include <QImage>
#include <QList>

class VOThumbnailStripServices {
public:
    virtual ~VOThumbnailStripServices() = default;
    // One stamp per source image, in the matcher's order.
    virtual void setThumbnails(const QList<QImage>& stamps) = 0;
    // -1 selects none.
    virtual void setSelectedThumb(qint64 index) = 0;
    virtual void setSelectedThumbVisible(bool visible) = 0;
};
