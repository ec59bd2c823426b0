// The Grafana dashboard of a fleet of boards, each running mpu6050-monitor
// piped into mpu6050-view, scraped by Prometheus as the job "mpu6050" with a
// `board` label (README: "Many boards: Prometheus"). Written with Grafana's
// foundation SDK; `node dashboard.js OUT` writes the JSON that an owner
// imports as it is (mpu6050-dashboard.json beside this file, which a test
// checks is exactly what this source makes).
//
// The data source is a variable, DS_PROMETHEUS: imported through the UI or
// provisioned from a file, the dashboard takes the default Prometheus data
// source, and the menu at its top picks another. The `board` variable lists
// the boards of the job (All, or several).
import { writeFileSync } from "node:fs";

import * as common from "@grafana/grafana-foundation-sdk/common";
import * as dashboard from "@grafana/grafana-foundation-sdk/dashboard";
import { DataqueryBuilder } from "@grafana/grafana-foundation-sdk/prometheus";
import * as bargauge from "@grafana/grafana-foundation-sdk/bargauge";
import * as stat from "@grafana/grafana-foundation-sdk/stat";
import * as statetimeline from "@grafana/grafana-foundation-sdk/statetimeline";
import * as timeseries from "@grafana/grafana-foundation-sdk/timeseries";
import * as units from "@grafana/grafana-foundation-sdk/units";

const datasource: common.DataSourceRef = { type: "prometheus", uid: "${DS_PROMETHEUS}" };

// Every series of the boards chosen.
const boards = 'job="mpu6050", board=~"$board"';
const of = (family: string, more = "") => `${family}{${boards}${more}}`;

// The shipped alert rules' levels (prometheus/mpu6050-alerts.yml), drawn on
// the panels of what they watch.
const Alert = {
    InputSlow: 500, // groups a second (Mpu6050InputSlow)
    ReadFailures: 1, // failed reads a second, all readings together (Mpu6050ReadFailures)
    ColdestDie: -40, // °C (Mpu6050TemperatureOutOfRange)
    HottestDie: 85,
    FrozenAfter: 0.5, // s unchanged: the view's frozen sensor (Mpu6050SensorFrozen)
    LostRows: 0.001, // rows a second: any (Mpu6050RecordingLosesRows)
};

// The sensor's states as /metrics names them, in the view's order, as codes
// 0 to 5 with their colours.
const States: [string, string][] = [
    ["ok", "green"],
    ["degraded", "yellow"],
    ["failing", "orange"],
    ["frozen", "red"],
    ["stalled", "red"],
    ["ended", "dark-red"],
];
// Each board's state as its code.
const stateCode =
    "max by (board) (" +
    States.map(([name], code) => `${of("mpu6050_sensor_state", `, state="${name}"`)} * ${code}`).join(" or ") +
    ")";

// What a value stands for, with its colour.
function mapped(texts: Record<number, [string, string]>): dashboard.ValueMapping[] {
    const options: Record<string, dashboard.ValueMappingResult> = {};
    Object.entries(texts).forEach(([value, [text, color]], index) => {
        options[value] = { text, color, index };
    });
    return [{ type: dashboard.MappingType.ValueToText, options }];
}
const stateTexts: Record<number, [string, string]> = Object.fromEntries(
    States.map(([name, color], code) => [code, [name, color]]),
);
const yesNo = mapped({ 0: ["no", "green"], 1: ["yes", "red"] });

// Colours from each level up: [base colour, [level, colour]...].
function levels(base: string, ...steps: [number, string][]) {
    return new dashboard.ThresholdsConfigBuilder()
        .mode(dashboard.ThresholdsMode.Absolute)
        .steps([{ value: null, color: base }, ...steps.map(([value, color]) => ({ value, color }))]);
}

type Query = { expr: string; legend: string; instant?: boolean };
const refIds = "ABCDEFGH";
function targets(queries: Query[]) {
    return queries.map((q, i) => {
        const b = new DataqueryBuilder()
            .datasource(datasource)
            .refId(refIds[i])
            .expr(q.expr)
            .legendFormat(q.legend);
        return q.instant ? b.instant() : b.range();
    });
}

type Size = { w: number; h: number };

// Every panel and row has an id of its own, in the order they are laid out.
let lastId = 0;
const nextId = () => ++lastId;
const row = (title: string) => new dashboard.RowBuilder(title).id(nextId());

function series(title: string, description: string, size: Size, unit: string, queries: Query[]) {
    return new timeseries.PanelBuilder()
        .id(nextId())
        .title(title)
        .description(description)
        .datasource(datasource)
        .span(size.w)
        .height(size.h)
        .unit(unit)
        .targets(targets(queries))
        .legend(
            new common.VizLegendOptionsBuilder()
                .showLegend(true)
                .displayMode(common.LegendDisplayMode.List)
                .placement(common.LegendPlacement.Bottom),
        )
        .tooltip(
            new common.VizTooltipOptionsBuilder().mode(common.TooltipDisplayMode.Multi).sort(common.SortOrder.None),
        );
}

// A panel whose alert level is drawn as a dashed line.
function watched(panel: timeseries.PanelBuilder, thresholds: dashboard.ThresholdsConfigBuilder) {
    return panel
        .thresholds(thresholds)
        .thresholdsStyle(new common.GraphThresholdsStyleConfigBuilder().mode(common.GraphThresholdsStyleMode.Dashed));
}

// A reading with the window's extremes (the `_window_min_` and `_window_max_`
// families: every group of the last 10 s, so no spike between two scrapes is
// lost), the extremes drawn thin and dashed. convert wraps each expression
// (radians to degrees).
function withExtremes(
    title: string,
    size: Size,
    unit: string,
    family: string,
    windowed: (edge: "min" | "max") => string,
    convert = (e: string) => e,
) {
    const thin = [
        { id: "custom.lineStyle", value: { fill: "dash", dash: [4, 4] } },
        { id: "custom.lineWidth", value: 1 },
    ];
    return series(
        title,
        "The latest group at each scrape, and the smallest and largest of every group in the 10 s before it.",
        size,
        unit,
        [
            { expr: convert(windowed("min")), legend: "{{board}} min" },
            { expr: convert(family), legend: "{{board}}" },
            { expr: convert(windowed("max")), legend: "{{board}} max" },
        ],
    )
        .overrideByQuery("A", thin)
        .overrideByQuery("C", thin);
}

function state(title: string, description: string, size: Size, queries: Query[], mappings: dashboard.ValueMapping[]) {
    return new statetimeline.PanelBuilder()
        .id(nextId())
        .title(title)
        .description(description)
        .datasource(datasource)
        .span(size.w)
        .height(size.h)
        .targets(targets(queries))
        .mappings(mappings)
        .showValue(common.VisibilityMode.Never)
        .mergeValues(true)
        .legend(new common.VizLegendOptionsBuilder().showLegend(false));
}

function now(title: string, description: string, size: Size, unit: string, queries: Query[]) {
    return new stat.PanelBuilder()
        .id(nextId())
        .title(title)
        .description(description)
        .datasource(datasource)
        .span(size.w)
        .height(size.h)
        .unit(unit)
        .targets(targets(queries.map((q) => ({ ...q, instant: true }))))
        .colorMode(common.BigValueColorMode.Background)
        .graphMode(common.BigValueGraphMode.None)
        .reduceOptions(new common.ReduceDataOptionsBuilder().calcs(["lastNotNull"]).values(false));
}

const third: Size = { w: 8, h: 8 };
const half: Size = { w: 12, h: 8 };
const axes = ["x", "y", "z"] as const;
const rate = (family: string) => `rate(${of(family)}[$__rate_interval])`;
const degrees = (e: string) => `deg(${e})`;

const board = new dashboard.QueryVariableBuilder("board")
    .label("Board")
    .datasource(datasource)
    .query('label_values(up{job="mpu6050"}, board)')
    .definition('label_values(up{job="mpu6050"}, board)')
    .refresh(dashboard.VariableRefresh.OnTimeRangeChanged)
    .sort(dashboard.VariableSort.AlphabeticalAsc)
    .multi(true)
    .includeAll(true)
    .current({ text: ["All"], value: ["$__all"] });

const built = new dashboard.DashboardBuilder("MPU-6050 boards")
    .uid("mpu6050-boards")
    .description(
        "Boards running mpu6050-monitor | mpu6050-view, scraped as the job mpu6050 with a board label " +
            "(the mpu6050-monitor README: Many boards: Prometheus).",
    )
    .tags(["mpu6050"])
    .editable()
    .tooltip(dashboard.DashboardCursorSync.Crosshair)
    .time({ from: "now-1h", to: "now" })
    .refresh("10s")
    .timezone("browser")
    .withVariable(
        new dashboard.DatasourceVariableBuilder("DS_PROMETHEUS").label("Prometheus").type("prometheus"),
    )
    .withVariable(board)
    .annotation(
        new dashboard.AnnotationQueryBuilder()
            .name("Events")
            .datasource(datasource)
            .enable(true)
            .iconColor("orange")
            .expr(`changes(${of("mpu6050_events_total")}[1m]) > 0`)
            .step("1m")
            .titleFormat("{{kind}}")
            .textFormat("{{board}}")
            .tagKeys("board,kind"),
    )

    .withRow(row("The sensor's health and state"))
    .withPanel(
        now(
            "View answering",
            "Whether Prometheus reaches the board's view (Mpu6050TargetDown after a minute without).",
            { w: 6, h: 5 },
            units.NoUnit,
            [{ expr: of("up"), legend: "{{board}}" }],
        ).mappings(mapped({ 0: ["down", "red"], 1: ["up", "green"] })),
    )
    .withPanel(
        now(
            "Sensor state",
            "The view's judgement of the sensor, first match wins: ended, stalled, frozen, failing, degraded, else ok.",
            { w: 6, h: 5 },
            units.NoUnit,
            [{ expr: stateCode, legend: "{{board}}" }],
        ).mappings(mapped(stateTexts)),
    )
    .withPanel(
        state(
            "Sensor state over time",
            "The sensor's state, board by board.",
            { w: 12, h: 5 },
            [{ expr: stateCode, legend: "{{board}}" }],
            mapped(stateTexts),
        ),
    )
    .withPanel(
        state(
            "Frozen, stalled, input ended",
            "A frozen sensor (readings unchanged for 0.5 s: lost power), a stalled input (no group for 1 s) and " +
                "the monitor's output ended: each fires its alert after 30 s.",
            half,
            [
                { expr: of("mpu6050_sensor_frozen"), legend: "{{board}} frozen" },
                { expr: of("mpu6050_view_input_stalled"), legend: "{{board}} stalled" },
                { expr: `1 - ${of("mpu6050_view_input_open")}`, legend: "{{board}} input ended" },
            ],
            yesNo,
        ),
    )
    .withPanel(
        watched(
            series(
                "Readings unchanged",
                "Time since temperature, acceleration or rate last changed; from 0.5 s the sensor is frozen.",
                half,
                units.Seconds,
                [{ expr: of("mpu6050_readings_unchanged_seconds"), legend: "{{board}}" }],
            ).axisSoftMax(1),
            levels("green", [Alert.FrozenAfter, "red"]),
        ),
    )

    .withRow(row("Read failures"))
    .withPanel(
        watched(
            series(
                "Failed reads a second",
                "All readings together; more than 1 a second over 30 s fires Mpu6050ReadFailures.",
                half,
                "suffix: /s",
                [
                    {
                        expr: `sum by (board) (${rate("mpu6050_read_failures_total")})`,
                        legend: "{{board}}",
                    },
                ],
            )
                .min(0)
                .axisSoftMax(2),
            levels("green", [Alert.ReadFailures, "red"]),
        ),
    )
    .withPanel(
        series(
            "Failed reads a second, by reading",
            "Which reading fails: the monitor prints zeros for a read that failed.",
            half,
            "suffix: /s",
            [
                {
                    expr: `sum by (board, reading) (${rate("mpu6050_read_failures_total")})`,
                    legend: "{{board}} {{reading}}",
                },
            ],
        ).min(0),
    )

    .withRow(row("Input"))
    .withPanel(
        watched(
            series(
                "Input rate",
                "Complete groups a second: about 1,000 with a fast bus, 600 on a 400 kHz bus; " +
                    "under 500 for a minute fires Mpu6050InputSlow.",
                half,
                "suffix: groups/s",
                [{ expr: of("mpu6050_view_input_rate_groups_per_second"), legend: "{{board}}" }],
            ).min(0),
            levels("red", [Alert.InputSlow, "green"]),
        ),
    )
    .withPanel(
        series(
            "Lines skipped, groups dropped",
            "Lines the view skipped as malformed or out of place, and groups begun but not completed.",
            half,
            "suffix: /s",
            [
                { expr: rate("mpu6050_view_malformed_lines_total"), legend: "{{board}} malformed lines" },
                { expr: rate("mpu6050_view_dropped_groups_total"), legend: "{{board}} dropped groups" },
            ],
        ).min(0),
    )
    .withPanel(
        series("The view's CPU", "CPU time of mpu6050-view.", third, units.PercentUnit, [
            { expr: rate("process_cpu_seconds_total"), legend: "{{board}}" },
        ]).min(0),
    )
    .withPanel(
        series("The view's memory", "Resident memory of mpu6050-view.", third, units.BytesIEC, [
            { expr: of("process_resident_memory_bytes"), legend: "{{board}}" },
        ]).min(0),
    )
    .withPanel(
        series(
            "Connections",
            "Connections open to the view (the scrape included), and live messages held back from browsers " +
                "that had not read the one before.",
            third,
            units.Short,
            [
                { expr: of("mpu6050_view_clients"), legend: "{{board}} open" },
                { expr: rate("mpu6050_view_messages_skipped_total"), legend: "{{board}} skipped a second" },
            ],
        ).min(0),
    )

    .withRow(row("Attitude"))
    .withPanel(
        series(
            "Attitude, the monitor's",
            "Roll, pitch and yaw as the monitor's filter estimates them.",
            half,
            units.Degrees,
            [{ expr: degrees(of("mpu6050_attitude_radians")), legend: "{{board}} {{angle}}" }],
        ),
    )
    .withPanel(
        series(
            "Attitude, corrected by the view",
            "Roll, pitch and yaw with the measured step, the gyroscope's offset removed and roll and pitch " +
                "held to gravity.",
            half,
            units.Degrees,
            [{ expr: degrees(of("mpu6050_attitude_corrected_radians")), legend: "{{board}} {{angle}}" }],
        ),
    )
    .withPanel(
        series(
            "Gyroscope offset",
            "The zero-rate offset the view learned while the sensor lay still, at the present die temperature.",
            half,
            units.DegreesPerSecond,
            [{ expr: degrees(of("mpu6050_gyro_bias_radians_per_second")), legend: "{{board}} {{axis}}" }],
        ),
    )
    .withPanel(
        state(
            "Lying still",
            "Whether the sensor lies still (its readings steady for 2 s): the view learns the offset then.",
            half,
            [{ expr: of("mpu6050_sensor_still"), legend: "{{board}}" }],
            mapped({ 0: ["moving", "transparent"], 1: ["still", "blue"] }),
        ),
    );

// Acceleration and rate, an axis a panel.
built.withRow(row("Acceleration and rate, with the window's minimum and maximum"));
for (const axis of axes) {
    const selector = `, axis="${axis}"`;
    built.withPanel(
        withExtremes(
            `Acceleration ${axis.toUpperCase()}`,
            third,
            units.MetersSecSquared,
            of("mpu6050_acceleration_meters_per_second_squared", selector),
            (edge) => of(`mpu6050_acceleration_window_${edge}_meters_per_second_squared`, selector),
        ),
    );
}
for (const axis of axes) {
    const selector = `, axis="${axis}"`;
    built.withPanel(
        withExtremes(
            `Rate ${axis.toUpperCase()}`,
            third,
            units.DegreesPerSecond,
            of("mpu6050_angular_velocity_radians_per_second", selector),
            (edge) => of(`mpu6050_angular_velocity_window_${edge}_radians_per_second`, selector),
            degrees,
        ),
    );
}

const temperatureLevels = () => levels("red", [Alert.ColdestDie, "green"], [Alert.HottestDie, "red"]);
built
    .withRow(row("Temperature"))
    .withPanel(
        watched(
            withExtremes(
                "Die temperature",
                { w: 18, h: 8 },
                units.Celsius,
                of("mpu6050_temperature_celsius"),
                (edge) => of(`mpu6050_temperature_window_${edge}_celsius`),
            ),
            temperatureLevels(),
        ),
    )
    .withPanel(
        now(
            "Die temperature now",
            "The chip works from -40 to +85 °C; outside, for a minute, Mpu6050TemperatureOutOfRange fires.",
            { w: 6, h: 8 },
            units.Celsius,
            [{ expr: of("mpu6050_temperature_celsius"), legend: "{{board}}" }],
        ).thresholds(temperatureLevels()),
    )

    .withRow(row("Events"))
    .withPanel(
        series(
            "Events",
            "Events the view recognised (--events), by kind: shocks, the sensor failing, frozen or stalled, " +
                "the input's end.",
            half,
            units.Short,
            [
                {
                    expr: `sum by (board, kind) (increase(${of("mpu6050_events_total")}[$__interval]))`,
                    legend: "{{board}} {{kind}}",
                },
            ],
        )
            .drawStyle(common.GraphDrawStyle.Bars)
            .fillOpacity(80)
            .decimals(0)
            .min(0),
    )
    .withPanel(
        now(
            "Shocks in the last 5 minutes",
            "Mpu6050Shock fires for any.",
            { w: 6, h: 8 },
            units.Short,
            [
                {
                    expr: `sum by (board) (increase(${of("mpu6050_events_total", ', kind="shock"')}[5m]))`,
                    legend: "{{board}}",
                },
            ],
        )
            .decimals(0)
            .thresholds(levels("green", [0.5, "orange"])),
    )
    .withPanel(
        new bargauge.PanelBuilder()
            .id(nextId())
            .title("Events in the time range")
            .description("By board and kind, over the dashboard's time range.")
            .datasource(datasource)
            .span(6)
            .height(8)
            .unit(units.Short)
            .decimals(0)
            .targets(
                targets([
                    {
                        expr: `sum by (board, kind) (round(increase(${of("mpu6050_events_total")}[$__range])))`,
                        legend: "{{board}} {{kind}}",
                        instant: true,
                    },
                ]),
            )
            .displayMode(common.BarGaugeDisplayMode.Basic)
            .thresholds(levels("blue"))
            .reduceOptions(new common.ReduceDataOptionsBuilder().calcs(["lastNotNull"]).values(false)),
    );

// The vibration, each figure's axes in one panel.
const vibration = (family: string, scale = "") => ({
    expr: `${scale}${of(family)}`,
    legend: "{{board}} {{axis}}",
});
built
    .withRow(row("Vibration"))
    .withPanel(
        series(
            "Velocity RMS",
            "RMS velocity from 10 Hz to 0.4 times the group rate, over the last 10 s: compare a machine with " +
                "itself over time (the band is narrower than the standards' 10 to 1,000 Hz).",
            half,
            "suffix: mm/s",
            [vibration("mpu6050_vibration_velocity_rms_meters_per_second", "1000 * ")],
        ).min(0),
    )
    .withPanel(
        series("RMS acceleration", "About the mean, over the last 10 s.", half, units.MetersSecSquared, [
            vibration("mpu6050_vibration_rms_meters_per_second_squared"),
        ]).min(0),
    )
    .withPanel(
        series(
            "Dominant frequency",
            "The largest peak of the spectrum in the velocity's band; none where no peak stands out.",
            third,
            units.Hertz,
            [vibration("mpu6050_vibration_dominant_frequency_hertz")],
        ).min(0),
    )
    .withPanel(
        series(
            "Peak and crest factor",
            "The largest deviation from the mean over the last 10 s, and the peak over the RMS (right axis).",
            third,
            units.MetersSecSquared,
            [
                vibration("mpu6050_vibration_peak_meters_per_second_squared"),
                { expr: of("mpu6050_vibration_crest_factor"), legend: "{{board}} {{axis}} crest factor" },
            ],
        )
            .min(0)
            .overrideByQuery("B", [
                { id: "unit", value: units.NoUnit },
                { id: "custom.axisPlacement", value: common.AxisPlacement.Right },
            ]),
    )
    .withPanel(
        series(
            "Sample rate",
            "The group rate measured over the last 10 s, at which the vibration is analysed: nothing above " +
                "half of it can be seen.",
            third,
            units.Hertz,
            [{ expr: of("mpu6050_view_sample_rate_hertz"), legend: "{{board}}" }],
        ).min(0),
    )
    .withPanel(
        state(
            "Vibration zone",
            "The zone the view puts each axis's vibration in.",
            half,
            [vibration("mpu6050_vibration_zone")],
            [],
        ).showValue(common.VisibilityMode.Auto),
    )
    .withPanel(
        series(
            "Vibration against its baseline",
            "Each axis's vibration over the baseline the view keeps for it.",
            half,
            "suffix: ×",
            [vibration("mpu6050_vibration_baseline_ratio")],
        ).min(0),
    );

built
    .withRow(row("Recording"))
    .withPanel(
        state(
            "Recording paused",
            "The recording (--record) pauses while its disk is full or failing; the view tries again every second.",
            third,
            [{ expr: of("mpu6050_record_paused"), legend: "{{board}}" }],
            mapped({ 0: ["recording", "green"], 1: ["paused", "red"] }),
        ),
    )
    .withPanel(
        // Any row lost is one too many: the line turns red above 0.
        series(
            "Rows dropped a second",
            "Rows not written: the disk full, failing or too slow; for 2 minutes it fires Mpu6050RecordingLosesRows.",
            third,
            "suffix: rows/s",
            [{ expr: rate("mpu6050_record_dropped_rows_total"), legend: "{{board}}" }],
        )
            .min(0)
            .axisSoftMax(1)
            .thresholds(levels("green", [Alert.LostRows, "red"]))
            .colorScheme(new dashboard.FieldColorBuilder().mode(dashboard.FieldColorModeId.Thresholds)),
    )
    .withPanel(
        series(
            "Recorded",
            "Rows written a second, and the recordings' size on disk (right axis).",
            third,
            "suffix: rows/s",
            [
                { expr: rate("mpu6050_record_rows_total"), legend: "{{board}} rows" },
                { expr: of("mpu6050_record_bytes"), legend: "{{board}} on disk" },
            ],
        )
            .min(0)
            .overrideByQuery("B", [
                { id: "unit", value: units.BytesIEC },
                { id: "custom.axisPlacement", value: common.AxisPlacement.Right },
            ]),
    )

    .withRow(row("MQTT"))
    .withPanel(
        state(
            "Connected to the broker",
            "With --mqtt: whether the view is connected to its broker (Mpu6050MqttDisconnected after 5 " +
                "minutes without).",
            half,
            [{ expr: of("mpu6050_view_mqtt_connected"), legend: "{{board}}" }],
            mapped({ 0: ["disconnected", "red"], 1: ["connected", "green"] }),
        ),
    )
    .withPanel(
        series(
            "Messages a second",
            "Messages written to the broker, and those dropped: not connected, or too many not yet written.",
            half,
            "suffix: /s",
            [
                { expr: rate("mpu6050_view_mqtt_messages_published_total"), legend: "{{board}} published" },
                { expr: rate("mpu6050_view_mqtt_messages_dropped_total"), legend: "{{board}} dropped" },
            ],
        ).min(0),
    );

const out = process.argv[2];
if (!out) {
    process.stderr.write("usage: node dashboard.js OUT.json\n");
    process.exit(2);
}
writeFileSync(out, JSON.stringify(built.build(), null, 2) + "\n");
