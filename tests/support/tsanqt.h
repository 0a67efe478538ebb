#pragma once

class QCoreApplication;

namespace qntest {

// Thread-sanitizer builds only (tsanqt.cpp): tells the sanitizer that an
// event posted to an object of the application's thread is made before it
// is handled there.
void orderPostedEventsForTsan(QCoreApplication& app);

}  // namespace qntest
