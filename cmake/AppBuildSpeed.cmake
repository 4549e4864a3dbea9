# What makes a build from an empty compiler cache quicker without changing what is built.
#
# Precompiled headers: nearly every unit includes the same Qt headers, and parsing them is most
# of a unit's time. Each library and test executable gets one header of the Qt (and, for tests,
# GoogleTest) headers its kind of target uses. Only headers from outside the project go in, so a
# change of the program's own headers never rebuilds them.
#
# The compiler cache: the precompiled header is not byte-for-byte the same from one build to the
# next, so the units using it would miss the cache in every new clone unless the header itself is
# taken from the cache; ccache does that when told to ignore the header's timestamps. Depend mode
# lets a miss skip the extra preprocessing run, and the inode cache saves re-hashing the large
# header on every hit.
#
# The linker: lld links the large test executables several times faster than the GNU linker.

option(KOLVARINA_PRECOMPILE_HEADERS "Precompile the Qt and GoogleTest headers" ON)

set(APP_PCH_CORE
    <algorithm> <atomic> <functional> <memory> <mutex> <optional> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
    <QMap> <QObject> <QPointer> <QRegularExpression> <QString> <QStringList> <QThread> <QTimer>
    <QVariant>)
set(APP_PCH_UI
    ${APP_PCH_CORE}
    <QAction> <QApplication> <QBoxLayout> <QCheckBox> <QComboBox> <QDialog> <QKeyEvent>
    <QLabel> <QLineEdit> <QPainter> <QPushButton> <QScreen> <QTreeView> <QWidget>)
set(APP_PCH_CORE_TEST ${APP_PCH_CORE} <gtest/gtest.h> <gmock/gmock.h> <QTest> <QSignalSpy>)
set(APP_PCH_UI_TEST ${APP_PCH_UI} <gtest/gtest.h> <gmock/gmock.h> <QTest> <QSignalSpy>)

# kind: CORE, UI, CORE_TEST or UI_TEST.
function(app_precompile_headers target kind)
    if(KOLVARINA_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE ${APP_PCH_${kind}})
    endif()
endfunction()

if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(CMAKE_CXX_COMPILER_LAUNCHER
        env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_DEPEND=true CCACHE_INODECACHE=true ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld APP_HAS_LLD)
if(APP_HAS_LLD)
    add_link_options(-fuse-ld=lld)
endif()
