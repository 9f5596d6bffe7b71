/*
 * Queues BMP writes for a background thread. PushImage appends a heap item to a linked list under
 * the lock. The worker started by the constructor takes items with PopImage, writes them and
 * deletes them. The idle flag is set when the queue runs empty with nothing being written, and
 * Wait sleeps until then. The destructor sets stop, and the worker ends once the queue has
 * drained.
 */
#include "imaging/core/image_writer.h"

#include <cstdio>
#include <iostream>

#include "imaging/core/file_bmp.h"
#include "services/kernel/clock.h"
#include "services/kernel/exception.h"

void CImageToWrite::WriteImage() {
    QelWriteBMP(image, fileName.c_str());
}

CAsyncImageWriter::CAsyncImageWriter() {
    thread = std::thread([this] { ThreadFileWriter(this); });
}

CAsyncImageWriter::~CAsyncImageWriter() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Stop is only acted on when the queue is empty, so items still queued are written before
        // the join returns.
        stop = true;
    }
    workChanged.notify_all();
    thread.join();
}

void CAsyncImageWriter::PushImage(CImageToWrite* item) {
    {
        std::lock_guard<std::mutex> guard(lock);
        // An item queued into an empty list makes the writer busy again.
        if (!first) idle = false;
        (last ? last->next : first) = item;
        last = item;
        waitNewImage = false;
        imageAvailable = true;
    }
    workChanged.notify_one();
}

void CAsyncImageWriter::PutImage(const char* fileName, QelImage<QelByte> image) {
    PushImage(new CImageToWrite(fileName, image));
}

bool CAsyncImageWriter::IsEmptyP() {
    std::lock_guard<std::mutex> guard(lock);
    return first == nullptr;
}

void CAsyncImageWriter::Wait() {
    std::unique_lock<std::mutex> guard(lock);
    idleChanged.wait(guard, [this] { return idle; });
}

void CAsyncImageWriter::SetWaitNewImage(bool on) {
    {
        std::lock_guard<std::mutex> guard(lock);
        waitNewImage = on;
        // Turning the flag off makes the writer idle at once, but only when nothing is queued or
        // being written.
        if (on)
            idle = false;
        else if (!first && !writing)
            idle = true;
    }
    idleChanged.notify_all();
}

CImageToWrite* CAsyncImageWriter::PopImage() {
    std::unique_lock<std::mutex> guard(lock);
    // Entering again means the previous item has been written.
    writing = false;
    while (!first) {
        if (!waitNewImage && !idle) {
            idle = true;
            idleChanged.notify_all();
        }
        if (stop) return nullptr;
        // imageAvailable is cleared only when the queue is drained, so a wake with an empty queue
        // loops and checks stop.
        workChanged.wait(guard, [this] { return imageAvailable || stop; });
    }
    CImageToWrite* item = first;
    first = item->next;
    if (!first) {
        last = nullptr;
        imageAvailable = false;
    }
    writing = true;
    return item;
}

void CAsyncImageWriter::FileWriter() {
    while (CImageToWrite* item = PopImage()) {
        try {
            item->WriteImage();
        } catch (const std::exception& e) {
            // One failed file must not stop the images queued after it.
            std::cout << "Error en FileWriter: " << e.what() << std::endl;
        }
        // The item is deleted even when its write failed; the queue owns each item from PushImage
        // until here.
        delete item;
    }
}

unsigned long CAsyncImageWriter::ThreadFileWriter(void* writer) {
    std::cout << "Iniciar escritor en fichero" << std::endl;
    static_cast<CAsyncImageWriter*>(writer)->FileWriter();
    std::cout << "Finalizar thread de escritura en fichero" << std::endl;
    return 0;
}

void PruImageWriter() {
    double queued, written;
    const double start = KvClock();
    {
        CAsyncImageWriter writer;
        // The writer's destructor at the end of this block waits for every file, so written -
        // start includes all the writes.
        const QelImage<QelByte> image(QelRect{0, 0, 0, 0, 1919, 299, 0, 0}, 1, QelByte(0));
        for (int i = 0; i < 600; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/tmp/imsec%04d.bmp", i);
            writer.PutImage(name, image);
        }
        queued = KvClock();
    }
    written = KvClock();
    KvMessageFBox("Tiempo de poner en cola %f, tiempo de escritura %f", queued - start,
                  written - start);
}
