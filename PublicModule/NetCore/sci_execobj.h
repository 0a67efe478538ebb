#pragma once

#include <QtCore/QAtomicInt>
#include <QtCore/QByteArray>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

#include "tcptaskformdata.h"

class QTcpSocket;

// Writes one record to a connected socket as one HTTP/1.1 message; runs on
// the session's thread.
class SCI_ExecObj_Send
{
public:
    static constexpr const char* kBoundary = "------------------------tcpservreactor";
    static constexpr int kChunkBytes = 65536;
    static constexpr int kFileTimeoutMs = 30000;
    static constexpr int kFixLandTimeoutMs = 10000;

    SCI_ExecObj_Send() = default;  // for the meta type
    explicit SCI_ExecObj_Send(const CTask_FormData& task);
    SCI_ExecObj_Send(const SCI_ExecObj_Send& other) = default;

    void SerializeWrite(QTcpSocket* socket);
    void Integrality_Empty(CTask_FormData& task);
    void Integrality_Json(CTask_FormData& task);
    void Integrality_BinaryStream(CTask_FormData& task);
    void Integrality_Mat(CTask_FormData& task);
    void Integrality_File(CTask_FormData& task);
    void SendFixLand(const QByteArray& data);

    qint64 create_timing = 0;
    CTask_FormData task;
    QTcpSocket* socket = nullptr;

    static QAtomicInt _increase_index_task;

    // Tests shorten the file transfer's time limit; 0 or less restores it.
    static void setFileTimeoutMs(int ms);
    // Image sends counted so far by the send statistics (reports every 100).
    static int imageSendCount();
};
Q_DECLARE_METATYPE(SCI_ExecObj_Send)

// One received message: head and body, decoded into a record.
class SCI_ExecObj_Recv_Base
{
public:
    virtual ~SCI_ExecObj_Recv_Base() = default;
    virtual void addBody(QByteArray bytes);
    virtual QByteArray showBody();
    virtual QString showHead();
    virtual int getNeedLength() = 0;
    virtual bool analysisIntegrality() = 0;
    virtual CTask_FormData getFormData() = 0;

    int session_id = -1;
    QString head;
    QByteArray body;
};

class SCI_ExecObj_Recv : public SCI_ExecObj_Recv_Base
{
public:
    SCI_ExecObj_Recv(QByteArray head, int session_id);
    SCI_ExecObj_Recv(const SCI_ExecObj_Recv& other) = default;

    void setDuplex_Info(QHostAddress address, quint16 port);
    int getNeedLength() override;
    bool analysisIntegrality() override;
    CTask_FormData getFormData() override;

    static bool analysisIntegrality_json(const QByteArray& body, CTask_FormData& task);
    static bool analysisIntegrality_multipart(const QByteArray& boundary, const QByteArray& body,
                                              CTask_FormData& task);
    static bool analysisIntegrality_file(const QByteArray& body, CTask_FormData& task);
    static bool analysisIntegrality_Default(const QByteArray& body, CTask_FormData& task);
    // The Content-Length of a head as this reader takes it: the header of
    // that name in any case, its text as a base-10 int, 0 when absent or no
    // number, a later line winning; the head is read up to its first NUL.
    static int contentLengthOf(const QByteArray& head);

    QString method;
    QString url;
    QString uuid;
    QString user_id;
    QString content_type;
    int content_length = 0;
    CTask_FormData task;
};
