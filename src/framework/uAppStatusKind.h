#pragma once

// What a status text reports. Rules and jobs outside the windows say it too, so that the
// window's status line can colour their messages without translating one kind into another.
enum class TAppStatusKind { Info, Success, Warning, Error };
